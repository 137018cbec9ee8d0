// The line korvel says for a table's verdict, built in one piece from the
// tables' messages (words.hpp): the console prints it, and the web page
// shows the same line, made by this same code.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "patcher/found.hpp"
#include "patcher/patcher.hpp"

namespace korvel {

// One message, NUL-terminated, with its line feeds.
class VerdictLine {
public:
    const char* c_str() const { return chars_.data(); }
    std::size_t size() const { return size_; }
    // The message without the line feeds around it, as the page shows it.
    std::string_view without_line_feeds() const;

    // What goes into a line (a table's name, an offset) is only ever data.
    void append(const char* piece);
    void append_offset(platform::FileOffset offset);  // "<decimal> (0x<HEX>"

private:
    std::array<char, 160> chars_{};  // the last one stays NUL
    std::size_t size_ = 0;           // an index, not a pointer: a line is copied
};

// What a repair says of a table.
VerdictLine repair_line(TableResult result, const TableDescription& table);

// What a check says of a table: the same "not found", or where the match
// lies and whether a repair would write it, or a read error.
VerdictLine check_line(const Found& found, const TableDescription& table);

}  // namespace korvel
