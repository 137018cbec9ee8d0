/*
 * Gives tests a temporary folder that lasts as long as its object, whole-file binary reading and
 * writing, and line end conversion. A folder that cannot be made or a file that cannot be opened
 * throws, while errors in removing the folder are dropped.
 */
#include "tests/support/files.hpp"

#include <atomic>
#include <fstream>
#include <random>
#include <stdexcept>

namespace korvel::testing {

TempDir::TempDir()
{
    static std::atomic<unsigned> serial{0};
    std::random_device entropy;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = base / ("korvel-test-" + std::to_string(entropy()) + "-" + std::to_string(serial++));
        // Creating the folder is also the test for a free name: false means that it already
        // exists, and the next attempt draws a new name.
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    // Passing an error code keeps these filesystem calls from throwing out of the destructor,
    // which would end the program.
    std::error_code ignored;
    // Tests may leave read-only entries behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Permissions are added before the iterator steps into the folder. Links are left out
        // because the change would follow them to their target, perhaps outside this tree.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string crlf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // An existing "\r\n" is not recognised and becomes "\r\r\n", so pass text with bare "\n"
        // ends.
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

}  // namespace korvel::testing
