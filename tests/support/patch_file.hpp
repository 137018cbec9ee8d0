// Runs fix_table on a real file, the way the driver does, for tests.
#pragma once

#include <filesystem>
#include <span>

#include "patcher/patcher.hpp"
#include "tests/support/files.hpp"

namespace korvel::testing {

// Opens `path` through the platform in force, runs one pass, closes it.
inline TableResult fix_file(const std::filesystem::path& path, std::span<const std::uint8_t> table)
{
    const platform::Ops& os = platform::ops();
    const platform::FileHandle file = os.open_read_write(path.c_str());
    if (file < 0) {
        throw std::runtime_error("cannot open " + path.string());
    }
    const TableResult result = fix_table(file, table);
    if (os.close(file) != 0) {
        throw std::runtime_error("cannot close " + path.string());
    }
    return result;
}

}  // namespace korvel::testing
