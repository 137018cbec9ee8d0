#include "patcher/run_passes.hpp"

#include "patcher/fix_table.hpp"
#include "patcher/repaired_view.hpp"
#include "patcher/shared_read.hpp"
#include "patcher/tables.hpp"

namespace korvel {
namespace {

// What the second table's search must know of the first's repair.
FirstTableLeft left_by(TableResult result)
{
    switch (result) {
    case TABLE_NOT_FOUND:
    case TABLE_ALREADY_RIGHT:
        return FirstTableLeft::as_read;
    case TABLE_FIXED:
        return FirstTableLeft::repaired;
    case TABLE_IO_ERROR:
        break;
    }
    return FirstTableLeft::unknown;
}

// The same for a check, which writes nothing but judges YM as a repair
// would leave the file.
FirstTableLeft left_by(Finding finding)
{
    switch (finding) {
    case Finding::not_found:
    case Finding::right:
        return FirstTableLeft::as_read;
    case Finding::differs:
        return FirstTableLeft::repaired;
    case Finding::read_error:
        break;
    }
    return FirstTableLeft::unknown;
}

}  // namespace

PassesOutcome repair_passes(platform::Files& files, platform::FileHandle file, Verdicts& verdicts)
{
    TwoTableSearch search(ay_description, ym_description);
    const Found ay_found = search.find_first(files, file);
    const TableResult ay = repair_table(files, file, ay_description, ay_found);
    verdicts.repaired(ay_description, ay_found, ay);
    const Found ym_found = search.find_second(files, file, left_by(ay));
    const TableResult ym = repair_table(files, file, ym_description, ym_found);
    verdicts.repaired(ym_description, ym_found, ym);
    return PassesOutcome{ay == TABLE_IO_ERROR || ym == TABLE_IO_ERROR, false};
}

PassesOutcome check_passes(platform::Files& files, platform::FileHandle file, Verdicts& verdicts)
{
    TwoTableSearch search(ay_description, ym_description);
    const Found ay = search.find_first(files, file);
    verdicts.checked(ay_description, ay);
    const bool ay_repaired = ay.finding == Finding::differs;
    RepairedView view(files, ay.offset, ay_repaired ? ay_description.reference : std::span<const std::uint8_t>{});
    const Found ym = search.find_second(view, file, left_by(ay.finding));
    verdicts.checked(ym_description, ym);
    return PassesOutcome{ay.finding == Finding::read_error || ym.finding == Finding::read_error,
                         ay_repaired || ym.finding == Finding::differs};
}

}  // namespace korvel
