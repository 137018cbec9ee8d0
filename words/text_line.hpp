// A message built in one piece, in a buffer of its own: what goes into it
// (a table's name, an offset, a count) is only ever data. A piece that
// does not fit is cut short, never written past the end.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "words/words.hpp"

namespace korvel {

template <std::size_t Capacity>
class TextLine {
public:
    // NUL-terminated, with its line feeds.
    const char* c_str() const { return chars_.data(); }
    std::size_t size() const { return size_; }

    // The message without the line feeds around it, as the page shows it.
    std::string_view without_line_feeds() const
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

    void append(const char* piece)
    {
        const std::size_t length = std::strlen(piece);
        const std::size_t room = Capacity - 1 - size_;
        const std::size_t taken = length < room ? length : room;
        std::memcpy(chars_.data() + size_, piece, taken);
        size_ += taken;
        chars_[size_] = '\0';
    }

    // In decimal.
    void append_number(std::int64_t number) { append_digits(number, 10, 0); }

    // In capital hexadecimal, at least `digits` of them.
    void append_hex(std::int64_t number, int digits) { append_digits(number, 16, digits); }

    // "<decimal> (0x<HEX>", as a found table's line gives its offset.
    void append_offset(std::int64_t offset)
    {
        append_number(offset);
        append(words::found_hex);
        append_hex(offset, 0);
    }

private:
    void append_digits(std::int64_t number, int base, int digits)
    {
        char text[24];
        char* const end = std::to_chars(text, text + sizeof text, number, base).ptr;
        const auto length = static_cast<int>(end - text);
        for (int pad = length; pad < digits; ++pad) {
            append("0");
        }
        for (char* c = text; c != end; ++c) {
            if (*c >= 'a' && *c <= 'f') {
                *c = static_cast<char>(*c - 'a' + 'A');
            }
        }
        *end = '\0';
        append(text);
    }

    std::array<char, Capacity> chars_{};  // the last one stays NUL
    std::size_t size_ = 0;                // an index, not a pointer: a line is copied
};

}  // namespace korvel
