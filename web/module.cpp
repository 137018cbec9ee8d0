// The page's front end inside its WebAssembly module: one run of korvel on
// the file the user chose, a repair or a check, with the console's verdicts
// and lines, handed to the page table by table as they are decided. The
// page (worker.js) calls these exports; everything it is told comes through
// platform/web.hpp's page_report, in the table reports made here.
#include <cstdint>
#include <cstring>

#include "patcher/run_passes.hpp"
#include "platform/web.hpp"
#include "web/verdicts.hpp"
#include "words/diagnosis_lines.hpp"
#include "words/verdict_lines.hpp"
#include "words/words.hpp"

namespace korvel {
namespace {

// The run's file, kept after it ends for the page to build the download
// from. A run writes each table at most at one place (a repair undone
// writes the same stretch again), so its room holds one stretch of each,
// and the stretch the two make where YM's overlaps AY's.
platform::WebFiles files;
static_assert(platform::WebFiles::kept_stretches >= 2 &&
                  platform::WebFiles::kept_bytes >= ay_table.size() + (ay_table.size() + ym_table.size()),
              "the page's file keeps all that a run writes");

// The runs the page asks for.
constexpr int mode_check = 1;  // and 0, a repair

int verdict_of(TableResult result)
{
    switch (result) {
    case TABLE_NOT_FOUND:
        return web::verdict_not_found;
    case TABLE_FIXED:
        return web::verdict_fixed;
    case TABLE_ALREADY_RIGHT:
        return web::verdict_right;
    case TABLE_IO_ERROR:
        break;
    }
    return web::verdict_error;
}

int verdict_of(Finding finding)
{
    switch (finding) {
    case Finding::not_found:
        return web::verdict_not_found;
    case Finding::differs:
        return web::verdict_fixed;
    case Finding::right:
        return web::verdict_right;
    case Finding::read_error:
        break;
    }
    return web::verdict_error;
}

// What the page is told of one table (worker.js's report): which table (0
// AY, 1 YM), the verdict, where it was found (-1 when nowhere), the bytes
// found there and the reference, and the console's line without the line
// feeds around it: the page sets each line apart itself.
void report(const TableDescription& table, const Found& found, int verdict, const VerdictLine& line)
{
    const bool located = found.finding == Finding::right || found.finding == Finding::differs;
    platform::page_report(static_cast<int>(table.id), verdict, located ? found.offset : -1,
                          located ? found.bytes : std::span<const std::uint8_t>{}, table.reference,
                          line.without_line_feeds());
}

class PageVerdicts final : public Verdicts {
public:
    void repaired(const TableDescription& table, const Found& found, TableResult result) override
    {
        report(table, found, verdict_of(result), repair_line(result, table));
    }

    void checked(const TableDescription& table, const Found& found) override
    {
        report(table, found, verdict_of(found.finding), check_line(found, table));
    }

    // Under a table not found, in both modes: the console's lines for it
    // (and once, the file's look), where the nearest window lies (-1: the
    // file is shorter than the table), and its bytes when at least half its
    // entries fit, which the page charts against the reference.
    void diagnosed(const TableDescription& table, const NearestWindow& nearest, const Diagnosis& diagnosis) override
    {
        DiagnosisLines lines = nearest_lines(nearest, table);
        if (!said_compressed_ && looks_compressed(diagnosis.statistics)) {
            lines.append(words::looks_compressed);
            said_compressed_ = true;
        }
        const std::span<const std::uint8_t> bytes(nearest.bytes.data(), 2 * nearest.entries);
        platform::page_report(static_cast<int>(table.id), web::verdict_why, nearest.offset,
                              resembles(nearest) ? bytes : std::span<const std::uint8_t>{}, table.reference,
                              lines.without_line_feeds());
    }

private:
    bool said_compressed_ = false;
};

// The exit status korvel would give for the same run on the console.
constexpr int status_ok = 0;
constexpr int status_would_fix = 1;
constexpr int status_failure = 255;

}  // namespace
}  // namespace korvel

extern "C" {

// The banner, as every run of korvel prints it first.
[[clang::export_name("korvel_banner_text")]] const char* korvel_banner_text()
{
    return korvel::words::banner;
}

[[clang::export_name("korvel_banner_size")]] std::size_t korvel_banner_size()
{
    return std::strlen(korvel::words::banner);
}

// The verdicts' names, in the order of the numbers a report carries
// (web/verdicts.hpp).
[[clang::export_name("korvel_verdict_names_text")]] const char* korvel_verdict_names_text()
{
    return korvel::web::verdict_names.data();
}

[[clang::export_name("korvel_verdict_names_size")]] std::size_t korvel_verdict_names_size()
{
    return korvel::web::verdict_names.size();
}

// One run on the chosen file, as `korvel FILE` (mode 0) or `korvel --check
// FILE` (mode 1) would run once the file is found and open: both tables'
// verdicts reach the page as they come. Returns that run's exit status.
[[clang::export_name("korvel_run")]] int korvel_run(int mode)
{
    using namespace korvel;
    files = platform::WebFiles{};
    const bool check = mode == mode_check;
    const platform::FileHandle file = check ? files.open_read_only("") : files.open_read_write("");
    PageVerdicts verdicts;
    const PassesOutcome outcome =
        check ? check_passes(files, file, verdicts, Diagnose::yes) : repair_passes(files, file, verdicts, Diagnose::yes);
    files.close(file);
    if (outcome.failed) {
        return status_failure;
    }
    return outcome.would_fix ? status_would_fix : status_ok;
}

// What the last repair wrote: stretches in ascending order of offset, none
// overlapping. The repaired file is the chosen one with each laid over it.
[[clang::export_name("korvel_written_count")]] std::size_t korvel_written_count()
{
    return korvel::files.written().size();
}

[[clang::export_name("korvel_written_offset")]] std::int64_t korvel_written_offset(std::size_t k)
{
    return k < korvel::files.written().size() ? korvel::files.written()[k].offset : -1;
}

[[clang::export_name("korvel_written_size")]] std::size_t korvel_written_size(std::size_t k)
{
    return k < korvel::files.written().size() ? korvel::files.written()[k].size : 0;
}

[[clang::export_name("korvel_written_bytes")]] const std::uint8_t* korvel_written_bytes(std::size_t k)
{
    return k < korvel::files.written().size() ? korvel::files.bytes(korvel::files.written()[k]).data() : nullptr;
}

}  // extern "C"
