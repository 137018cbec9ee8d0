// Runs fix_table on a real file, the way the driver does, for tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <span>

#include "patcher/patcher.hpp"
#include "platform/platform.hpp"
#include "tests/support/files.hpp"

namespace korvel::testing {

// What the driver would hand the search for `table`: a volume table by its
// name, with its scan; any other table described as such, scanned byte by
// byte.
inline TableDescription described(std::span<const std::uint8_t> table)
{
    const auto same = [&](std::span<const std::uint8_t> known) {
        return std::equal(table.begin(), table.end(), known.begin(), known.end());
    };
    if (same(ay_table)) {
        return ay_description;
    }
    if (same(ym_table)) {
        return ym_description;
    }
    return describe_table(table);
}

// Opens `path` through the native files, runs one pass, closes it.
inline TableResult fix_file(const std::filesystem::path& path, std::span<const std::uint8_t> table)
{
    platform::NativeFiles files;
    const platform::FileHandle file = files.open_read_write(path.c_str());
    if (file < 0) {
        throw std::runtime_error("cannot open " + path.string());
    }
    const TableResult result = fix_table(files, file, described(table));
    if (files.close(file) != 0) {
        throw std::runtime_error("cannot close " + path.string());
    }
    return result;
}

}  // namespace korvel::testing
