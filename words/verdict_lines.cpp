#include "words/verdict_lines.hpp"

#include <charconv>
#include <cstring>

#include "words/words.hpp"

namespace korvel {
namespace {

VerdictLine about(const words::TableMessage& message, const TableDescription& table)
{
    VerdictLine line;
    line.append(message.before);
    line.append(table.name);
    line.append(message.after);
    return line;
}

const words::TableMessage& repair_message(TableResult result)
{
    switch (result) {
    case TABLE_NOT_FOUND:
        return words::not_found;
    case TABLE_FIXED:
        return words::fixed;
    case TABLE_ALREADY_RIGHT:
        return words::already_right;
    case TABLE_IO_ERROR:
        break;
    }
    return words::io_error;
}

}  // namespace

void VerdictLine::append(const char* piece)
{
    const std::size_t length = std::strlen(piece);
    const std::size_t room = chars_.size() - 1 - size_;
    const std::size_t taken = length < room ? length : room;
    std::memcpy(chars_.data() + size_, piece, taken);
    size_ += taken;
    chars_[size_] = '\0';
}

std::string_view VerdictLine::without_line_feeds() const
{
    std::string_view text(chars_.data(), size_);
    while (!text.empty() && text.front() == '\n') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    return text;
}

void VerdictLine::append_offset(platform::FileOffset offset)
{
    char* const end = chars_.data() + chars_.size() - 1;
    size_ = static_cast<std::size_t>(std::to_chars(chars_.data() + size_, end, offset).ptr - chars_.data());
    append(words::found_hex);
    char* const hex = chars_.data() + size_;
    char* const hex_end = std::to_chars(hex, end, offset, 16).ptr;
    for (char* c = hex; c != hex_end; ++c) {
        if (*c >= 'a' && *c <= 'f') {
            *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
    size_ = static_cast<std::size_t>(hex_end - chars_.data());
    chars_[size_] = '\0';
}

VerdictLine repair_line(TableResult result, const TableDescription& table)
{
    return about(repair_message(result), table);
}

VerdictLine check_line(const Found& found, const TableDescription& table)
{
    switch (found.finding) {
    case Finding::not_found:
        return about(words::not_found, table);
    case Finding::right:
    case Finding::differs: {
        VerdictLine line = about(words::found_at, table);
        line.append_offset(found.offset);
        line.append(found.finding == Finding::right ? words::found_right : words::found_differs);
        return line;
    }
    case Finding::read_error:
        break;
    }
    return about(words::read_error, table);
}

}  // namespace korvel
