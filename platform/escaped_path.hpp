// How a path is shown on a terminal: every character that a terminal acts
// on instead of showing (ESC, CR, LF, BEL and the other C0 controls, DEL,
// and the C1 controls where the terminal knows them) is written as \xNN,
// so a file name cannot move the cursor, recolour the screen or fake a
// line of korvel's. Everything else is shown as it stands. No OS headers:
// each platform's console calls this with its own way of writing.
#pragma once

#include <cstddef>
#include <type_traits>

namespace korvel::platform {

// Writes the four characters \xNN for `value` (0 to 255) through `put`,
// as characters of type Char.
template <class Char, class Put>
void put_escape(unsigned value, Put&& put)
{
    constexpr const char* digits = "0123456789ABCDEF";
    put(static_cast<Char>('\\'));
    put(static_cast<Char>('x'));
    put(static_cast<Char>(digits[(value >> 4) & 0xF]));
    put(static_cast<Char>(digits[value & 0xF]));
}

constexpr bool is_c0_or_del(unsigned c)
{
    return c < 0x20 || c == 0x7F;
}

constexpr bool is_c1(unsigned c)
{
    return c >= 0x80 && c <= 0x9F;
}

// The length of the well-formed UTF-8 sequence at `s`, or 0 when the byte
// there starts none (a stray continuation byte, a bad lead, an overlong
// form, a surrogate or a code point past U+10FFFF).
inline std::size_t utf8_sequence_length(const unsigned char* s)
{
    const unsigned lead = s[0];
    const auto continuation = [](unsigned c) { return c >= 0x80 && c <= 0xBF; };
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(s[1]) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned high = lead == 0xED ? 0x9F : 0xBF;
        return s[1] >= low && s[1] <= high && continuation(s[2]) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
        return s[1] >= low && s[1] <= high && continuation(s[2]) && continuation(s[3]) ? 4 : 0;
    }
    return 0;
}

// A UTF-8 path (POSIX). The C1 controls are escaped both as characters
// (U+0080 to U+009F, the bytes C2 80 to C2 9F) and as stray bytes 0x80 to
// 0x9F outside any sequence, which a terminal not set to UTF-8 takes as
// controls. Other bytes outside a sequence are left as they are.
template <class Put>
void put_escaped_utf8(const char* path, Put&& put)
{
    const auto* s = reinterpret_cast<const unsigned char*>(path);
    while (*s != 0) {
        const std::size_t length = utf8_sequence_length(s);
        if (length == 2 && s[0] == 0xC2 && is_c1(s[1])) {
            put_escape<char>(s[0], put);
            put_escape<char>(s[1], put);
        } else if (length != 0) {
            for (std::size_t i = 0; i < length; ++i) {
                put(static_cast<char>(s[i]));
            }
        } else if (is_c0_or_del(s[0]) || is_c1(s[0])) {
            put_escape<char>(s[0], put);
        } else {
            put(static_cast<char>(s[0]));
        }
        s += length != 0 ? length : 1;
    }
}

// A path of single characters in a fixed set: UTF-16 code units (Windows,
// where U+0080 to U+009F are the C1 controls), or a code page whose bytes
// 0x80 to 0xFF are letters (`with_c1` false, as on DOS).
template <class Char, class Put>
void put_escaped_units(const Char* path, bool with_c1, Put&& put)
{
    for (; *path != 0; ++path) {
        const auto unit = static_cast<unsigned>(static_cast<std::make_unsigned_t<Char>>(*path));
        if (is_c0_or_del(unit) || (with_c1 && is_c1(unit))) {
            put_escape<Char>(unit, put);
        } else {
            put(*path);
        }
    }
}

}  // namespace korvel::platform
