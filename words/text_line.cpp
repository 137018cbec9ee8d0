#include "words/text_line.hpp"

#include <charconv>
#include <cstring>

namespace korvel::text {

std::size_t append(std::span<char> chars, std::size_t size, const char* piece)
{
    const std::size_t length = std::strlen(piece);
    const std::size_t room = chars.size() - 1 - size;
    const std::size_t taken = length < room ? length : room;
    std::memcpy(chars.data() + size, piece, taken);
    size += taken;
    chars[size] = '\0';
    return size;
}

std::size_t append_number(std::span<char> chars, std::size_t size, std::int64_t number, int base, int digits)
{
    // No message has a negative number; the two bases apart keep the DOS
    // program small.
    const auto value = static_cast<std::uint64_t>(number);
    char digits_of[24];
    char* const last = digits_of + sizeof digits_of - 1;
    char* const end = base == 16 ? std::to_chars(digits_of, last, value, 16).ptr : std::to_chars(digits_of, last, value).ptr;
    for (char* c = digits_of; c != end; ++c) {
        if (*c >= 'a' && *c <= 'f') {
            *c = static_cast<char>(*c - 'a' + 'A');
        }
    }
    *end = '\0';
    for (auto pad = static_cast<int>(end - digits_of); pad < digits; ++pad) {
        size = append(chars, size, "0");
    }
    return append(chars, size, digits_of);
}

std::string_view without_line_feeds(std::string_view text)
{
    while (!text.empty() && text.front() == '\n') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace korvel::text
