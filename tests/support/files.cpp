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
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Tests may leave read-only entries behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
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

Bytes random_bytes(std::size_t size, std::uint64_t seed)
{
    Bytes bytes(size);
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<std::uint8_t>(state >> 32);
    }
    return bytes;
}

void plant(Bytes& into, std::size_t offset, std::span<const std::uint8_t> what)
{
    if (offset + what.size() > into.size()) {
        throw std::out_of_range("plant past the end of the file");
    }
    std::copy(what.begin(), what.end(), into.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes with_wrong_low_bytes(std::span<const std::uint8_t> table)
{
    Bytes copy(table.begin(), table.end());
    for (std::size_t i = 0; i < copy.size(); i += 2) {
        copy[i] = static_cast<std::uint8_t>(copy[i] ^ 0x5A);
    }
    return copy;
}

Bytes with_high_bytes_nudged(std::span<const std::uint8_t> table, std::span<const int> delta)
{
    Bytes copy(table.begin(), table.end());
    for (std::size_t i = 1, k = 0; i < copy.size(); i += 2, ++k) {
        const int moved = int{copy[i]} + delta[k % delta.size()];
        copy[i] = static_cast<std::uint8_t>(moved < 0 ? 0 : (moved > 255 ? 255 : moved));
    }
    return copy;
}

}  // namespace korvel::testing
