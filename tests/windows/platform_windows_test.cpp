// The Windows platform operations on real files: which entries count as an
// ordinary file, how the file is opened, and that bytes pass untranslated.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "tests/support/files.hpp"
#include "tests/windows/windows_support.hpp"

namespace korvel {
namespace {

using testing::Attributes;
using testing::Bytes;
using testing::TempDir;

// Shared by the tests below. Each test that works on a real file makes it in a TempDir of its own,
// so all that passes through here is a path, or a handle that the same test closes.
platform::NativeFiles files;

// ---------------------------------------------------------------------------
// Existence check by attribute.

struct AttributeCase {
    // Becomes the last part of the test's name, so it has to be unique within its table and made
    // of letters, digits and underscores only, as GoogleTest requires.
    const char* name;
    DWORD attributes;
    int expected;  // what find_ordinary_file returns
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AttributeCase. Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const AttributeCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExistenceByAttribute : public ::testing::TestWithParam<AttributeCase> {};

TEST_P(ExistenceByAttribute, OnlyOrdinaryFilesMatch)
{
    const AttributeCase& c = GetParam();
    TempDir dir;
    const auto target = dir / "target.bin";
    testing::write_file(target, Bytes(100, 0x42));
    // Set after the file is written, because a read-only file could not be opened for writing.
    // Being declared after dir it is also destroyed first, which puts the file back to NORMAL
    // before the folder goes.
    Attributes set(target, c.attributes);
    // held() compares what was asked with what reads back, so a file system that drops the bits
    // skips the case instead of failing it. NORMAL asks for no bit and holds whenever the call
    // succeeds.
    if (!set.held()) {
        GTEST_SKIP() << "this file system keeps no DOS attributes";
    }
    EXPECT_EQ(files.find_ordinary_file(target.c_str()), c.expected);
}

// The hidden and system bits decide, alone or combined with others; read-only and archive change
// nothing. ReadOnlyArchive (0x21) is therefore found with 0, while HiddenReadOnly (0x03) gives -1
// for its hidden bit.
const AttributeCase attribute_cases[] = {
    {"Normal", FILE_ATTRIBUTE_NORMAL, 0},
    {"Archive", FILE_ATTRIBUTE_ARCHIVE, 0},
    {"ReadOnly", FILE_ATTRIBUTE_READONLY, 0},
    {"ReadOnlyArchive", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, 0},
    {"Hidden", FILE_ATTRIBUTE_HIDDEN, -1},
    {"System", FILE_ATTRIBUTE_SYSTEM, -1},
    {"HiddenSystem", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, -1},
    {"HiddenReadOnly", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, -1},
    {"SystemArchive", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, -1},
};

// The lambda replaces the default numeric suffix with the case's name, as in
// Windows/ExistenceByAttribute.OnlyOrdinaryFilesMatch/Hidden, so one case can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Windows, ExistenceByAttribute, ::testing::ValuesIn(attribute_cases),
                         [](const ::testing::TestParamInfo<AttributeCase>& param_info) { return param_info.param.name; });

// ---------------------------------------------------------------------------
// Existence check by path: an existing file "target.bin" and a folder
// "folder" stand in a temporary folder; each case names something there,
// plainly or in the long form.

struct PathCase {
    const char* name;
    std::wstring before;       // put before the temporary folder's path
    std::wstring after;        // appended to it
    int expected;
    // Set only on rows whose pattern FindFirstFileW is sure to match; the test asserts that match
    // before its real check. The default lets the other rows leave it out.
    bool is_pattern = false;   // the search would match it as a pattern
};

void PrintTo(const PathCase& c, std::ostream* out)
{
    *out << c.name;
}

class ExistenceByPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ExistenceByPath, FindsOnlyTheNamedOrdinaryFile)
{
    const PathCase& c = GetParam();
    TempDir dir;
    testing::write_file(dir / "target.bin", Bytes(64, 0x11));
    std::filesystem::create_directory(dir / "folder");
    // Joined as plain strings, not with the path operator, so that slashes, trailing separators
    // and doubled prefixes reach the call exactly as the row spells them. With a temporary folder
    // C:\T, LongFormPrefixInTheMiddle gives C:\T\\?\target.bin.
    const std::wstring path = c.before + dir.path().wstring() + c.after;

    if (c.is_pattern) {
        // The pattern does match the file when used as one, so a -1 below
        // shows that the path is not used as a pattern.
        WIN32_FIND_DATAW entry{};
        // A failed search returns INVALID_HANDLE_VALUE, not null, and a successful one has to be
        // closed with FindClose, not CloseHandle.
        const HANDLE search = ::FindFirstFileW(path.c_str(), &entry);
        ASSERT_NE(search, INVALID_HANDLE_VALUE) << "test setup: the pattern should match target.bin";
        ::FindClose(search);
    }
    EXPECT_EQ(files.find_ordinary_file(path.c_str()), c.expected);
}

// The long form: "\\?\" before the absolute path.
const std::wstring prefix = L"\\\\?\\";

// Uses prefix, so it has to stay below it: objects at namespace scope in one file are initialised
// in the order of their definitions. The rows with prefix mostly repeat the plain ones, with the
// notable difference that a forward slash works plainly (0) but not in the long form (-1).
const PathCase path_cases[] = {
    {"ExactName", L"", L"\\target.bin", 0},
    {"ForwardSlash", L"", L"/target.bin", 0},
    {"OtherCase", L"", L"\\TARGET.BIN", 0},
    {"Folder", L"", L"\\folder", -1},
    {"FolderTrailingSeparator", L"", L"\\folder\\", -1},
    {"Missing", L"", L"\\missing.bin", -1},
    {"ThroughMissingFolder", L"", L"\\nowhere\\target.bin", -1},
    {"ThroughFile", L"", L"\\target.bin\\target.bin", -1},
    {"StarPattern", L"", L"\\*.bin", -1, true},
    {"QuestionPattern", L"", L"\\target.?in", -1, true},
    {"TrailingStar", L"", L"\\target*", -1, true},
    // The NT forms of DOS's wildcards; not every host's search takes them
    // as patterns, but no file can be named by them either.
    {"DosStar", L"", L"\\target<", -1},
    {"DosQuestion", L"", L"\\target.bi>", -1},
    {"DosDot", L"", L"\\target\".bin", -1},
    {"LongFormExactName", prefix, L"\\target.bin", 0},
    {"LongFormOtherCase", prefix, L"\\TARGET.BIN", 0},
    {"LongFormFolder", prefix, L"\\folder", -1},
    {"LongFormTheTemporaryFolder", prefix, L"", -1},
    {"LongFormMissing", prefix, L"\\missing.bin", -1},
    {"LongFormThroughFile", prefix, L"\\target.bin\\target.bin", -1},
    // Wildcards after the prefix are patterns all the same.
    {"LongFormStarPattern", prefix, L"\\*.bin", -1, true},
    {"LongFormQuestionPattern", prefix, L"\\target.?in", -1, true},
    {"LongFormTrailingStar", prefix, L"\\target*", -1, true},
    {"LongFormDosStar", prefix, L"\\target<", -1},
    {"LongFormDosQuestion", prefix, L"\\target.bi>", -1},
    {"LongFormDosDot", prefix, L"\\target\".bin", -1},
    // After the prefix "/" is part of a name, and no name holds one; Wine's
    // search still finds target.bin by it.
    {"LongFormForwardSlash", prefix, L"/target.bin", -1},
    // Only a leading "\\?\" is the prefix; any other ? is a wildcard.
    {"LongFormPrefixTwice", prefix + prefix, L"\\target.bin", -1},
    {"LongFormPrefixInTheMiddle", L"", L"\\\\?\\target.bin", -1},
    {"LongFormSlashedPrefix", L"//?/", L"\\target.bin", -1},
};

INSTANTIATE_TEST_SUITE_P(Windows, ExistenceByPath, ::testing::ValuesIn(path_cases),
                         [](const ::testing::TestParamInfo<PathCase>& param_info) { return param_info.param.name; });

TEST(Existence, PrefixAloneIsNotFound)
{
    EXPECT_EQ(files.find_ordinary_file(L"\\\\?\\"), -1);
}

TEST(Existence, EmptyPathIsNotFound)
{
    EXPECT_EQ(files.find_ordinary_file(L""), -1);
}

TEST(Existence, PathOnAMissingDriveIsNotFound)
{
    // Comes back as a letter and a colon, such as "Z:", or empty when D to Z are all taken; an
    // empty one would turn the path below into \target.bin on the current drive.
    const std::wstring drive = testing::unused_drive();
    if (drive.empty()) {
        GTEST_SKIP() << "every drive letter is in use";
    }
    EXPECT_EQ(files.find_ordinary_file((drive + L"\\target.bin").c_str()), -1);
}

TEST(Existence, NonAsciiNameIsFound)
{
    TempDir dir;
    // A path built from a u8 literal is converted from UTF-8 to the wide form whatever the
    // system's code page is, so the name on disk does not depend on the machine.
    const auto folder = dir.path() / std::filesystem::path(u8"Эмулятор");
    std::filesystem::create_directory(folder);
    const auto target = folder / std::filesystem::path(u8"орвалис.exe");
    testing::write_file(target, Bytes(10, 0));
    EXPECT_EQ(files.find_ordinary_file(target.c_str()), 0);
    // The same name one letter short: a match on the beginning of a name would wrongly return 0
    // here.
    EXPECT_EQ(files.find_ordinary_file((folder / std::filesystem::path(u8"орвалис.ex")).c_str()), -1);
}

// A device name is no file, alone, in a folder, with any extension, a
// trailing space or a colon; nor is anything in the device namespace.
// Names that only begin like one are ordinary names.
TEST(Existence, DeviceNamesAreNotFound)
{
    TempDir dir;
    const std::wstring folder = dir.path().wstring() + L"\\";
    // The list mixes case, extensions, a space before the extension ("con .exe") and a trailing
    // colon. Each name is tried bare, which resolves against the current directory, and then
    // behind the temporary folder's full path.
    for (const wchar_t* name : {L"NUL", L"nul", L"nul.txt", L"CON", L"con .exe", L"AUX.exe", L"PRN", L"COM1", L"com9.bin",
                                L"LPT1:", L"LPT3.log", L"CONIN$", L"CONOUT$"}) {
        EXPECT_EQ(files.find_ordinary_file(name), -1) << name;
        EXPECT_EQ(files.find_ordinary_file((folder + name).c_str()), -1) << name;
    }
    for (const wchar_t* path : {L"\\\\.\\NUL", L"\\\\.\\C:", L"\\\\.\\pipe\\korvel"}) {
        EXPECT_EQ(files.find_ordinary_file(path), -1) << path;
    }
    // These are created first, so the 0 shows a real file being found. Each one goes on past a
    // device name or falls short of one: com10 has a second digit, and lpt has none.
    for (const wchar_t* name : {L"console.exe", L"com10.bin", L"nullify.bin", L"lpt.exe", L"auxiliary"}) {
        testing::write_file(dir.path() / name, Bytes(10, 0));
        EXPECT_EQ(files.find_ordinary_file((folder + name).c_str()), 0) << name;
    }
}

// ---------------------------------------------------------------------------
// Open and the file operations.

// Bytes that a text-mode stream would change: CR LF, a lone LF, Ctrl-Z.
const Bytes text_traps{0x41, 0x0D, 0x0A, 0x42, 0x0A, 0x1A, 0x43, 0x0D, 0x1A, 0x0A, 0x00, 0xFF};

TEST(Open, BinaryModeReadsAndWritesEveryByteUnchanged)
{
    TempDir dir;
    const auto target = dir / "target.bin";
    testing::write_file(target, text_traps);

    const platform::FileHandle file = files.open_read_write(target.c_str());
    ASSERT_GE(file, 0);
    EXPECT_EQ(files.file_length(file), static_cast<platform::FileOffset>(text_traps.size()));

    std::array<std::uint8_t, 64> got{};
    ASSERT_EQ(files.seek(file, 0), 0);
    // The buffer holds 64 bytes and the file 12, so one read returns all 12 and the next one 0. A
    // text-mode read would return fewer, dropping the 0x0D of a CR LF pair or stopping at 0x1A.
    ASSERT_EQ(files.read(file, got.data(), got.size()), static_cast<std::int64_t>(text_traps.size()));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(text_traps.size())), text_traps);
    EXPECT_EQ(files.read(file, got.data(), got.size()), 0) << "end of file";

    const Bytes written{0x0A, 0x1A, 0x0D};
    // The reads left the position at the end, so without this seek the write would append. Offsets
    // 4 to 6 hold 0A 1A 43 and become 0A 1A 0D; in text mode the 0A would go out as 0D 0A, four
    // bytes in place of three.
    ASSERT_EQ(files.seek(file, 4), 0);
    ASSERT_EQ(files.write(file, written.data(), written.size()), 3);
    EXPECT_EQ(files.flush(file), 0);
    EXPECT_EQ(files.close(file), 0);

    // Compared only after close, through a separate read of the file, so the check covers what
    // reached the file and that its length is still 12.
    Bytes expected = text_traps;
    std::copy(written.begin(), written.end(), expected.begin() + 4);
    EXPECT_EQ(testing::read_file(target), expected);
}

TEST(Open, LengthDoesNotMoveThePosition)
{
    TempDir dir;
    const auto target = dir / "target.bin";
    const Bytes content = testing::random_bytes(1000, 3);
    testing::write_file(target, content);

    const platform::FileHandle file = files.open_read_write(target.c_str());
    ASSERT_GE(file, 0);
    // seek answers 0 for success, not the new position. The offset lies inside the file, away from
    // both ends, so a length call that moved to the start or the end would show in the byte read
    // next.
    ASSERT_EQ(files.seek(file, 777), 0);
    EXPECT_EQ(files.file_length(file), 1000);
    std::uint8_t byte = 0;
    ASSERT_EQ(files.read(file, &byte, 1), 1);
    EXPECT_EQ(byte, content[777]);
    EXPECT_EQ(files.close(file), 0);
}

TEST(Open, NeitherTruncatesNorCreates)
{
    TempDir dir;
    const auto target = dir / "target.bin";
    const Bytes content = testing::random_bytes(5000, 4);
    testing::write_file(target, content);

    const platform::FileHandle file = files.open_read_write(target.c_str());
    ASSERT_GE(file, 0);
    EXPECT_EQ(files.close(file), 0);
    // Opening and closing without a write has to leave all 5000 bytes; an open that truncated
    // would leave none.
    EXPECT_EQ(testing::read_file(target), content);

    const auto missing = dir / "missing.bin";
    EXPECT_EQ(files.open_read_write(missing.c_str()), platform::no_file);
    // Checked apart from the return value, since an open could create the file and still report
    // failure.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(Open, ReadOnlyFileIsRefusedAndKept)
{
    TempDir dir;
    const auto target = dir / "target.bin";
    const Bytes content = testing::random_bytes(300, 5);
    testing::write_file(target, content);
    Attributes read_only(target, FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(read_only.held());

    // The two answers differ on purpose of the rule: a 0 from find_ordinary_file does not promise
    // that open_read_write will succeed, so callers have to check both.
    EXPECT_EQ(files.find_ordinary_file(target.c_str()), 0) << "read-only passes the existence check";
    EXPECT_EQ(files.open_read_write(target.c_str()), platform::no_file);
    EXPECT_EQ(testing::read_file(target), content);
}

TEST(Open, FolderAndDeviceAreRefused)
{
    TempDir dir;
    EXPECT_EQ(files.open_read_write(dir.path().c_str()), platform::no_file);
    // Windows itself lets NUL be opened for reading and writing, so the refusal has to come from
    // open_read_write.
    EXPECT_EQ(files.open_read_write(L"NUL"), platform::no_file);
}

TEST(Open, NonAsciiPathOpens)
{
    TempDir dir;
    const auto target = dir.path() / std::filesystem::path(u8"Файл №1.bin");
    testing::write_file(target, Bytes{1, 2, 3});
    const platform::FileHandle file = files.open_read_write(target.c_str());
    ASSERT_GE(file, 0);
    EXPECT_EQ(files.file_length(file), 3);
    EXPECT_EQ(files.close(file), 0);
}

TEST(Open, LongFormPathOpens)
{
    TempDir dir;
    const auto target = dir / "target.bin";
    testing::write_file(target, text_traps);
    const platform::FileHandle file = files.open_read_write(testing::long_form(target).c_str());
    ASSERT_GE(file, 0);
    EXPECT_EQ(files.file_length(file), static_cast<platform::FileOffset>(text_traps.size()));
    std::array<std::uint8_t, 64> got{};
    // No seek comes first: a newly opened handle stands at offset 0.
    ASSERT_EQ(files.read(file, got.data(), got.size()), static_cast<std::int64_t>(text_traps.size()));
    EXPECT_EQ(Bytes(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(text_traps.size())), text_traps);
    EXPECT_EQ(files.close(file), 0);
}

// A file whose path is longer than the 260 characters of MAX_PATH.
TEST(LongPath, DeepFileIsFoundAndOpenedInLongForm)
{
    TempDir dir;
    // Declared after dir so that it is destroyed first and takes down its chain of folders while
    // the temporary folder still exists.
    const testing::DeepFolder deep(dir.path(), 300);
    const std::wstring target = testing::long_form(deep.path() + L"\\target.bin");
    // The folder is at least 300 characters, "\target.bin" adds 11 and the prefix 4, so the path
    // has at least 315.
    ASSERT_GT(target.size(), 300u);
    const Bytes content = testing::random_bytes(4000, 6);
    testing::write_file(target, content);

    EXPECT_EQ(files.find_ordinary_file(target.c_str()), 0);
    EXPECT_EQ(files.find_ordinary_file(testing::long_form(deep.path() + L"\\*.bin").c_str()), -1);
    EXPECT_EQ(files.find_ordinary_file(testing::long_form(deep.path()).c_str()), -1) << "a folder";

    const platform::FileHandle file = files.open_read_write(target.c_str());
    ASSERT_GE(file, 0);
    EXPECT_EQ(files.file_length(file), 4000);
    const Bytes written{0xA5, 0x5A};
    // Offset 3998 plus two bytes ends exactly at 4000, so the write replaces the last two bytes
    // and the file does not grow.
    ASSERT_EQ(files.seek(file, 3998), 0);
    ASSERT_EQ(files.write(file, written.data(), written.size()), 2);
    EXPECT_EQ(files.flush(file), 0);
    EXPECT_EQ(files.close(file), 0);

    Bytes expected = content;
    expected[3998] = 0xA5;
    expected[3999] = 0x5A;
    EXPECT_EQ(testing::read_file(target), expected);
}

// no_file is what a refused open returns. Every operation has to answer it with -1, so a caller
// that carries on after a failed open gets an error from each call, even from close.
TEST(NativeFiles, NoFileFailsEverywhere)
{
    std::uint8_t byte = 0;
    EXPECT_EQ(files.file_length(platform::no_file), -1);
    EXPECT_EQ(files.seek(platform::no_file, 0), -1);
    EXPECT_EQ(files.read(platform::no_file, &byte, 1), -1);
    EXPECT_EQ(files.write(platform::no_file, &byte, 1), -1);
    EXPECT_EQ(files.flush(platform::no_file), -1);
    EXPECT_EQ(files.close(platform::no_file), -1);
}

TEST(NativeFiles, CloseReportsAClosedHandle)
{
    TempDir dir;
    const auto target = dir / "target.bin";
    testing::write_file(target, Bytes(8, 0));
    const platform::FileHandle file = files.open_read_write(target.c_str());
    ASSERT_GE(file, 0);
    EXPECT_EQ(files.close(file), 0);
    // Nothing may be opened between the two closes: if the handle's number were given out again,
    // the second close would succeed on the new file.
    EXPECT_EQ(files.close(file), -1);
}

}  // namespace
}  // namespace korvel
