// The page's module with the search taken out, for bench/web.mjs: it reads
// the chosen file as korvel's search does (the same blocks, one positioning
// and one read each, through the page's reader) and then reports both
// tables not found, so that the page around it does what it does for a
// real run. The bench times the page with this module against the page
// with korvel's: what korvel's costs beyond it is the search.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "cli/messages.hpp"
#include "cli/verdict_lines.hpp"
#include "patcher/patcher.hpp"
#include "platform/web.hpp"

namespace {

korvel::platform::WebFiles files;

void report_not_found(int table, const korvel::TableDescription& description)
{
    const korvel::VerdictLine line = korvel::repair_line(korvel::TABLE_NOT_FOUND, description);
    korvel::platform::report_table(
        {table, 0, -1, {}, description.reference, line.c_str() + 1, line.size() - 2});
}

}  // namespace

extern "C" {

[[clang::export_name("korvel_banner_text")]] const char* korvel_banner_text()
{
    return korvel::messages::banner;
}

[[clang::export_name("korvel_banner_size")]] std::size_t korvel_banner_size()
{
    return std::strlen(korvel::messages::banner);
}

[[clang::export_name("korvel_run")]] int korvel_run(int)
{
    using korvel::platform::FileOffset;
    files = korvel::platform::WebFiles{};
    const korvel::platform::FileHandle file = files.open_read_only("");
    const FileOffset length = files.file_length(file);
    static std::array<std::uint8_t, korvel::block_size> block;
    const auto step = static_cast<FileOffset>(korvel::block_size - korvel::block_overlap);
    std::uint64_t sum = 0;
    bool failed = length < 0;
    for (FileOffset start = 0; !failed && start < length; start += step) {
        const auto bytes = std::min<FileOffset>(static_cast<FileOffset>(block.size()), length - start);
        failed = files.seek(file, start) != 0 ||
                 files.read(file, block.data(), static_cast<std::size_t>(bytes)) != bytes;
        sum += block[0];
        if (start + bytes == length) {
            break;
        }
    }
    report_not_found(0, korvel::describe_volume_table(korvel::VolumeTable::ay));
    report_not_found(1, korvel::describe_volume_table(korvel::VolumeTable::ym));
    return failed || sum == ~std::uint64_t{0} ? 255 : 0;
}

[[clang::export_name("korvel_written_count")]] std::size_t korvel_written_count()
{
    return 0;
}

}  // extern "C"
