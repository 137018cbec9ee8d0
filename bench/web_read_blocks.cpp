// The page's module with the search taken out, for bench/web.mjs: it reads
// the chosen file as korvel's search does (read_as_searched.hpp, through
// the page's reader) and then reports both
// tables not found, so that the page around it does what it does for a
// real run. The bench times the page with this module against the page
// with korvel's: what korvel's costs beyond it is the search.
#include <cstdint>
#include <cstring>

#include "bench/read_as_searched.hpp"
#include "patcher/patcher.hpp"
#include "platform/web.hpp"
#include "web/verdicts.hpp"
#include "words/verdict_lines.hpp"
#include "words/words.hpp"

namespace {

korvel::platform::WebFiles files;

void report_not_found(int table, const korvel::TableDescription& description)
{
    const korvel::VerdictLine line = korvel::repair_line(korvel::TABLE_NOT_FOUND, description);
    korvel::platform::page_report(table, korvel::web::verdict_not_found, -1, {}, description.reference,
                                  line.without_line_feeds());
}

}  // namespace

extern "C" {

[[clang::export_name("korvel_banner_text")]] const char* korvel_banner_text()
{
    return korvel::words::banner;
}

[[clang::export_name("korvel_banner_size")]] std::size_t korvel_banner_size()
{
    return std::strlen(korvel::words::banner);
}

[[clang::export_name("korvel_verdict_names_text")]] const char* korvel_verdict_names_text()
{
    return korvel::web::verdict_names.data();
}

[[clang::export_name("korvel_verdict_names_size")]] std::size_t korvel_verdict_names_size()
{
    return korvel::web::verdict_names.size();
}

[[clang::export_name("korvel_run")]] int korvel_run(int)
{
    using korvel::platform::FileOffset;
    files = korvel::platform::WebFiles{};
    const korvel::platform::FileHandle file = files.open_read_only("");
    const FileOffset length = files.file_length(file);
    std::uint64_t sum = 0;
    const bool failed = length < 0 || !korvel::bench::read_as_searched(files, file, length, sum);
    report_not_found(0, korvel::ay_description);
    report_not_found(1, korvel::ym_description);
    return failed || sum == ~std::uint64_t{0} ? 255 : 0;
}

[[clang::export_name("korvel_written_count")]] std::size_t korvel_written_count()
{
    return 0;
}

}  // extern "C"
