// One fix_table call on a real file under a fault plan, for the fault tests.
#pragma once

#include <filesystem>
#include <span>

#include <gtest/gtest.h>

#include "patcher/fix_table.hpp"
#include "patcher/found.hpp"
#include "patcher/patcher.hpp"
#include "tests/support/patch_file.hpp"
#include "platform/platform.hpp"
#include "tests/faults/injector.hpp"
#include "tests/support/files.hpp"

namespace korvel::testing::faults {

struct Pass {
    TableResult result = TABLE_NOT_FOUND;
    platform::FileOffset offset = -1;  // the match, for TABLE_FIXED and TABLE_ALREADY_RIGHT
    Record record;
    Bytes after;
};

// Writes `original` to `target`, opens it with the native files and
// runs one fix_table call on it under `plan`.
inline Pass fix_under(const std::filesystem::path& target, const Bytes& original, std::span<const std::uint8_t> table,
                      const Plan& plan)
{
    write_file(target, original);
    platform::NativeFiles native;
    const platform::FileHandle file = native.open_read_write(target.c_str());
    EXPECT_GE(file, 0);
    Pass pass;
    {
        // fix_table's two steps, so that the offset of the match is seen.
        Injector injector(plan, native);
        const TableDescription described = testing::described(table);
        const Found found = find_table(injector, file, described);
        pass.result = repair_table(injector, file, described, found);
        pass.offset = pass.result == TABLE_FIXED || pass.result == TABLE_ALREADY_RIGHT ? found.offset : -1;
        pass.record = injector.record();
    }
    EXPECT_EQ(native.close(file), 0);
    pass.after = read_file(target);
    return pass;
}

}  // namespace korvel::testing::faults
