// The FreeDOS package as the dos workflow's package step makes it: cpack is
// run on this build into a temporary folder, which runs the step after it
// that writes freedos/KORVEL.ZIP, and that package is read twice, entry by
// entry from its central directory (names, methods) and unpacked with
// `cmake -E tar` (contents).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/files.hpp"
#include "tests/support/process.hpp"

namespace korvel::testing {
namespace {

// The package under its id, in a folder of its own, as a FreeDOS
// repository and a plain FAT disk hold it.
const std::string package_folder = "freedos";
const std::string package_name = "KORVEL.ZIP";
// The DOS ZIP, which cpack leaves at the top of the same folder.
const std::string dos_archive_name = "korvel-" KORVEL_VERSION "-dos.zip";

const std::set<std::string> package_files = {
    "APPINFO/KORVEL.LSM",
    "BIN/KORVEL.EXE",
    "DOC/KORVEL/LICENSE.TXT",
    "DOC/KORVEL/README.TXT",
};

constexpr std::uint32_t method_stored = 0;
constexpr std::uint32_t method_deflate = 8;

std::uint32_t little_endian(const Bytes& bytes, std::size_t at, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = (value << 8) | bytes.at(at + i);
    }
    return value;
}

struct ZipEntry {
    std::string name;
    std::uint32_t method = 0;        // in the central directory
    std::uint32_t local_method = 0;  // in the entry's own header
    std::uint32_t size = 0;          // uncompressed
};

// The entries of the central directory, in order, found from the end of
// the archive; a malformed archive fails the test.
std::vector<ZipEntry> zip_entries(const Bytes& zip)
{
    std::size_t end = std::string::npos;
    if (zip.size() >= 22) {
        for (std::size_t at = zip.size() - 22 + 1; at-- > 0;) {
            if (little_endian(zip, at, 4) == 0x06054B50u) {
                end = at;
                break;
            }
        }
    }
    std::vector<ZipEntry> entries;
    EXPECT_NE(end, std::string::npos) << "no end of central directory record";
    if (end == std::string::npos) {
        return entries;
    }
    const std::uint32_t count = little_endian(zip, end + 10, 2);
    std::size_t at = little_endian(zip, end + 16, 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(little_endian(zip, at, 4), 0x02014B50u) << "central directory entry " << i;
        ZipEntry entry;
        entry.method = little_endian(zip, at + 10, 2);
        entry.size = little_endian(zip, at + 24, 4);
        const std::size_t name_size = little_endian(zip, at + 28, 2);
        const std::size_t extra_size = little_endian(zip, at + 30, 2);
        const std::size_t comment_size = little_endian(zip, at + 32, 2);
        const std::size_t local = little_endian(zip, at + 42, 4);
        entry.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                          zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + name_size));
        EXPECT_EQ(little_endian(zip, local, 4), 0x04034B50u) << entry.name << ": local header";
        entry.local_method = little_endian(zip, local + 8, 2);
        entries.push_back(entry);
        at += 46 + name_size + extra_size + comment_size;
    }
    return entries;
}

bool is_folder(const std::string& name)
{
    return !name.empty() && name.back() == '/';
}

// Each part of the path a DOS name in capitals: one to eight characters,
// then optionally a dot and one to three.
bool is_dos_path(const std::string& name)
{
    static const std::regex part("[A-Z0-9_-]{1,8}(\\.[A-Z0-9_-]{1,3})?");
    const std::string path = is_folder(name) ? name.substr(0, name.size() - 1) : name;
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = path.find('/', from);
        if (!std::regex_match(path.substr(from, slash - from), part)) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
        from = slash + 1;
    }
}

std::string text_of(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// True when every line ends in CR LF and no CR stands alone.
bool is_crlf_text(const std::string& text)
{
    if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            return false;
        }
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            return false;
        }
    }
    return true;
}

// cpack runs once per test program, in the first test's SetUp: a package
// that cannot be made fails every test (a failure in SetUpTestSuite would
// only mark them skipped).
class FreeDosPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const std::string failure = pack();
        ASSERT_EQ(failure, "");
    }

    static void TearDownTestSuite()
    {
        delete zip_;
        delete package_dir_;
        zip_ = nullptr;
        package_dir_ = nullptr;
    }

    // Runs cpack into a temporary folder, reads the package and unpacks it;
    // returns what went wrong, or nothing.
    static std::string pack()
    {
        package_dir_ = new TempDir;
        const RunResult packed = run_program(KORVEL_CPACK, {"--config", KORVEL_CPACK_CONFIG, "-G", "ZIP", "-B",
                                                            package_dir_->path().string()},
                                             OutputTo::file, std::chrono::seconds(120));
        if (!packed.exited || packed.exit_status != 0) {
            return "cpack failed: " + packed.output + packed.errors;
        }
        if (!std::filesystem::is_regular_file(package_path())) {
            return "cpack made no " + package_folder + "/" + package_name + ": " + packed.output;
        }
        zip_ = new Bytes(read_file(package_path()));
        std::filesystem::create_directory(package_dir_->path() / "unpacked");
        RunOptions in_folder;
        in_folder.working_directory = package_dir_->path() / "unpacked";
        in_folder.timeout = std::chrono::seconds(60);
        const RunResult unpacked = run_program(KORVEL_CMAKE, {"-E", "tar", "xf", package_path().string()}, in_folder);
        if (!unpacked.exited || unpacked.exit_status != 0) {
            return "cmake -E tar xf failed: " + unpacked.output + unpacked.errors;
        }
        return "";
    }

    static std::filesystem::path package_path() { return package_dir_->path() / package_folder / package_name; }
    static std::filesystem::path unpacked(const std::string& name) { return package_dir_->path() / "unpacked" / name; }

    static TempDir* package_dir_;
    static Bytes* zip_;
};

TempDir* FreeDosPackage::package_dir_ = nullptr;
Bytes* FreeDosPackage::zip_ = nullptr;

std::set<std::string> names_in(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

TEST_F(FreeDosPackage, IsAloneInItsFolderUnderAnEightDotThreeName)
{
    EXPECT_TRUE(is_dos_path(package_name)) << package_name;
    EXPECT_EQ(names_in(package_dir_->path() / package_folder), std::set<std::string>{package_name});
    // And nowhere else: beside it only the DOS ZIP, cpack's working folder
    // and what this test unpacked.
    EXPECT_EQ(names_in(package_dir_->path()),
              (std::set<std::string>{"_CPack_Packages", dos_archive_name, package_folder, "unpacked"}));
}

TEST_F(FreeDosPackage, HoldsExactlyThePackageFilesUnderDosNames)
{
    std::set<std::string> files;
    std::set<std::string> folders;
    for (const ZipEntry& entry : zip_entries(*zip_)) {
        EXPECT_TRUE(is_dos_path(entry.name)) << entry.name;
        EXPECT_TRUE((is_folder(entry.name) ? folders : files).insert(entry.name).second) << "twice: " << entry.name;
    }
    EXPECT_EQ(files, package_files);
    // Folder entries, where the archive has them, are only those of the files.
    for (const std::string& folder : folders) {
        bool holds_a_file = false;
        for (const std::string& file : package_files) {
            holds_a_file = holds_a_file || file.starts_with(folder);
        }
        EXPECT_TRUE(holds_a_file) << folder;
    }

    std::set<std::string> on_disk;
    const std::filesystem::path top = package_dir_->path() / "unpacked";
    for (const auto& item : std::filesystem::recursive_directory_iterator(top)) {
        if (!item.is_directory()) {
            EXPECT_TRUE(item.is_regular_file()) << item.path();
            on_disk.insert(item.path().lexically_relative(top).generic_string());
        }
    }
    EXPECT_EQ(on_disk, package_files);
}

TEST_F(FreeDosPackage, EveryFileIsDeflated)
{
    const std::vector<ZipEntry> entries = zip_entries(*zip_);
    ASSERT_FALSE(entries.empty());
    for (const ZipEntry& entry : entries) {
        EXPECT_EQ(entry.local_method, entry.method) << entry.name;
        if (is_folder(entry.name)) {
            // A folder entry holds no data, and zip writers store it.
            EXPECT_EQ(entry.size, 0u) << entry.name;
            EXPECT_EQ(entry.method, method_stored) << entry.name;
        } else {
            EXPECT_EQ(entry.method, method_deflate) << entry.name;
        }
    }
}

TEST_F(FreeDosPackage, ProgramIsTheBuiltOneAndTextsAreInCrLf)
{
    EXPECT_EQ(read_file(unpacked("BIN/KORVEL.EXE")), read_file(KORVEL_DOS_BINARY));
    const std::map<std::string, std::filesystem::path> texts = {
        {"DOC/KORVEL/README.TXT", std::filesystem::path(KORVEL_SOURCE_DIR) / "README.md"},
        {"DOC/KORVEL/LICENSE.TXT", std::filesystem::path(KORVEL_SOURCE_DIR) / "LICENSE"},
    };
    for (const auto& [name, source] : texts) {
        const std::string text = text_of(read_file(unpacked(name)));
        EXPECT_TRUE(is_crlf_text(text)) << name;
        EXPECT_EQ(text, crlf(text_of(read_file(source)))) << name;
    }
    EXPECT_TRUE(is_crlf_text(text_of(read_file(unpacked("APPINFO/KORVEL.LSM")))));
}

TEST_F(FreeDosPackage, EntryRunsFromBegin3ToEndWithEachFieldOnce)
{
    const std::string text = text_of(read_file(unpacked("APPINFO/KORVEL.LSM")));
    ASSERT_TRUE(is_crlf_text(text));
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find("\r\n", from);
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "Begin3");
    EXPECT_EQ(lines.back(), "End");

    std::map<std::string, std::vector<std::string>> fields;
    static const std::regex field("([A-Za-z-]+):[ \t]*(.*)");
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, field)) << "line " << i << ": " << lines[i];
        fields[match[1]].push_back(match[2]);
    }
    for (const char* name : {"Title", "Version", "Entered-date", "Description", "Keywords", "Author",
                             "Maintained-by", "Primary-site", "Platforms", "Copying-policy"}) {
        ASSERT_EQ(fields[name].size(), 1u) << name;
        EXPECT_FALSE(fields[name].front().empty()) << name;
    }
    EXPECT_EQ(fields["Version"].front(), KORVEL_VERSION);
    EXPECT_TRUE(std::regex_match(fields["Entered-date"].front(), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")))
        << fields["Entered-date"].front();
}

}  // namespace
}  // namespace korvel::testing
