// Runs fix_table on a real file, the way the driver does, for tests.
#pragma once

#include <filesystem>
#include <span>

#include "patcher/patcher.hpp"
#include "platform/platform.hpp"
#include "tests/support/files.hpp"

namespace korvel::testing {

// Opens `path` through the native files, runs one pass, closes it.
inline TableResult fix_file(const std::filesystem::path& path, std::span<const std::uint8_t> table)
{
    platform::NativeFiles files;
    const platform::FileHandle file = files.open_read_write(path.c_str());
    if (file < 0) {
        throw std::runtime_error("cannot open " + path.string());
    }
    const TableResult result = fix_table(files, file, table);
    if (files.close(file) != 0) {
        throw std::runtime_error("cannot close " + path.string());
    }
    return result;
}

}  // namespace korvel::testing
