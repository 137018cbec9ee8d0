// How each console shows a path: control characters escaped, everything
// else as it stands.
#include <gtest/gtest.h>

#include <string>

#include "platform/escaped_path.hpp"

namespace korvel::platform {
namespace {

std::string shown_utf8(const char* path)
{
    std::string out;
    put_escaped_utf8(path, [&](char c) { out += c; });
    return out;
}

template <class Char>
std::basic_string<Char> shown_units(const Char* path, bool with_c1)
{
    std::basic_string<Char> out;
    put_escaped_units(path, with_c1, [&](auto c) { out += static_cast<Char>(c); });
    return out;
}

struct Utf8Case {
    const char* name;
    const char* path;
    const char* shown;
};

void PrintTo(const Utf8Case& c, std::ostream* out)
{
    *out << c.name;
}

class Utf8Path : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Path, ControlsAreEscaped)
{
    EXPECT_EQ(shown_utf8(GetParam().path), GetParam().shown);
}

const Utf8Case utf8_cases[] = {
    {"Plain", "C:/games/orvalis.exe", "C:/games/orvalis.exe"},
    {"Backslashes", "dir\\orvalis.exe", "dir\\orvalis.exe"},
    {"EveryC0", "\x01\x02\x07\x08\x09\x0a\x0b\x0c\x0d\x1b\x1f", "\\x01\\x02\\x07\\x08\\x09\\x0A\\x0B\\x0C\\x0D\\x1B\\x1F"},
    {"SpaceAndTilde", " ~", " ~"},
    {"Delete", "a\x7f" "b", "a\\x7Fb"},
    {"C1AsCharacters", "\xc2\x80\xc2\x9b\xc2\x9f", "\\xC2\\x80\\xC2\\x9B\\xC2\\x9F"},
    {"NoBreakSpaceIsNoControl", "\xc2\xa0", "\xc2\xa0"},
    {"StrayC1Bytes", "\x80\x9b\x9f", "\\x80\\x9B\\x9F"},
    {"OtherStrayBytesStay", "\xa0\xff\xfe", "\xa0\xff\xfe"},
    {"TwoThreeAndFourByteLetters", "\xd0\xbe\xe2\x82\xac\xf0\x9f\x8e\xb5", "\xd0\xbe\xe2\x82\xac\xf0\x9f\x8e\xb5"},
    // A lead byte cut short: the lead stays, the stray byte after it is
    // judged on its own.
    {"CutSequence", "\xe2\x82" "A\xe2\x9b", "\xe2\\x82A\xe2\\x9B"},
    {"SurrogateEncodedIsNoSequence", "\xed\xa0\x80", "\xed\xa0\\x80"},
    {"OverlongIsNoSequence", "\xc1\x9b", "\xc1\\x9B"},
    {"FakedLine", "x\"\n\nAY-table successfully fixed!", "x\"\\x0A\\x0AAY-table successfully fixed!"},
};

INSTANTIATE_TEST_SUITE_P(Console, Utf8Path, ::testing::ValuesIn(utf8_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// UTF-16, as on a Windows console: U+0080 to U+009F are the C1 controls,
// and every other letter is shown.
TEST(Utf16Path, C0DeleteAndC1AreEscaped)
{
    EXPECT_EQ(shown_units(u"a\u001b[31m\u0007\u007f\u009b\u00a0\u00e9\u0416\U0001F3B5", true),
              u"a\\x1B[31m\\x07\\x7F\\x9B\u00a0\u00e9\u0416\U0001F3B5");
}

// A code page whose upper half holds letters, as on DOS: only C0 and DEL.
TEST(CodePagePath, OnlyC0AndDeleteAreEscaped)
{
    EXPECT_EQ(shown_units("\x1b[2J\x80\x9b\xe9\x7f\r", false), "\\x1B[2J\x80\x9b\xe9\\x7F\\x0D");
}

}  // namespace
}  // namespace korvel::platform
