// A message built in one piece, in a buffer of its own: what goes into it
// (a table's name, an offset, a count) is only ever data. A piece that
// does not fit is cut short, never written past the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "words/words.hpp"

namespace korvel {

namespace text {

// Each appends to the `size` characters already in `chars` and returns the
// new size, keeping the last character for the NUL. Written once for every
// length of line.
std::size_t append(std::span<char> chars, std::size_t size, const char* piece);
// In decimal, or in capital hexadecimal with at least `digits` digits.
std::size_t append_number(std::span<char> chars, std::size_t size, std::int64_t number, int base, int digits);
std::string_view without_line_feeds(std::string_view text);

}  // namespace text

template <std::size_t Capacity>
class TextLine {
public:
    // NUL-terminated, with its line feeds.
    const char* c_str() const { return chars_.data(); }
    std::size_t size() const { return size_; }

    // The message without the line feeds around it, as the page shows it.
    std::string_view without_line_feeds() const
    {
        return text::without_line_feeds(std::string_view(chars_.data(), size_));
    }

    void append(const char* piece) { size_ = text::append(chars_, size_, piece); }
    void append_number(std::int64_t number) { size_ = text::append_number(chars_, size_, number, 10, 0); }
    void append_hex(std::int64_t number, int digits) { size_ = text::append_number(chars_, size_, number, 16, digits); }

    // "<decimal> (0x<HEX>", as a found table's line gives its offset.
    void append_offset(std::int64_t offset);

private:
    std::array<char, Capacity> chars_{};  // the last one stays NUL
    std::size_t size_ = 0;                // an index, not a pointer: a line is copied
};

template <std::size_t Capacity>
void TextLine<Capacity>::append_offset(std::int64_t offset)
{
    append_number(offset);
    append(words::found_hex);
    append_hex(offset, 0);
}

}  // namespace korvel
