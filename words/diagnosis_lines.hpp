// What a check says under a table it did not find, from the diagnosis
// (patcher/diagnosis.hpp): the console prints it, the page shows it.
#pragma once

#include "patcher/diagnosis.hpp"
#include "patcher/tables.hpp"
#include "words/text_line.hpp"

namespace korvel {

// Room for the nearest window's line and the most entries listed.
using DiagnosisLines = TextLine<512>;

// The nearest window of `table` and the entries that do not fit there, or
// that nothing in the file resembles the table.
DiagnosisLines nearest_lines(const NearestWindow& nearest, const TableDescription& table);

}  // namespace korvel
