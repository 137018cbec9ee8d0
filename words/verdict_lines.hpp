// The line korvel says for a table's verdict, built in one piece from the
// tables' messages (words.hpp): the console prints it, and the web page
// shows the same line, made by this same code.
#pragma once

#include "patcher/found.hpp"
#include "patcher/patcher.hpp"
#include "words/text_line.hpp"

namespace korvel {

// One message, with its line feeds.
using VerdictLine = TextLine<160>;

// What a repair says of a table.
VerdictLine repair_line(TableResult result, const TableDescription& table);

// What a check says of a table: the same "not found", or where the match
// lies and whether a repair would write it, or a read error.
VerdictLine check_line(const Found& found, const TableDescription& table);

}  // namespace korvel
