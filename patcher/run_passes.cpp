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

// The diagnosis of the tables not found. AY not found means the search has
// read the whole file for both tables, and YM's verdict needs nothing more
// of the buffer than its own read-back: one read then says why for both.
// When only YM is not found, the read follows YM alone.
class Diagnoser {
public:
    Diagnoser(Verdicts& verdicts, Diagnose diagnose) : verdicts_(verdicts), on_(diagnose == Diagnose::yes) {}

    void first(platform::Files& files, platform::FileHandle file, Finding finding)
    {
        if (on_ && finding == Finding::not_found) {
            const TableDescription* const both[] = {&ay_description, &ym_description};
            diagnosis_ = diagnose(files, file, both);
            both_ = true;
            say(ay_description, diagnosis_.nearest[0]);
        }
    }

    void second(platform::Files& files, platform::FileHandle file, Finding finding)
    {
        if (!on_ || finding != Finding::not_found) {
            return;
        }
        if (!both_) {
            const TableDescription* const alone[] = {&ym_description};
            diagnosis_ = diagnose(files, file, alone);
        }
        say(ym_description, diagnosis_.nearest[both_ ? 1 : 0]);
    }

private:
    void say(const TableDescription& table, const NearestWindow& nearest)
    {
        if (diagnosis_.read) {
            verdicts_.diagnosed(table, nearest, diagnosis_);
        }
    }

    Verdicts& verdicts_;
    bool on_;
    bool both_ = false;
    Diagnosis diagnosis_;
};

Finding finding_of(TableResult result)
{
    return result == TABLE_NOT_FOUND ? Finding::not_found : Finding::right;
}

}  // namespace

PassesOutcome repair_passes(platform::Files& files, platform::FileHandle file, Verdicts& verdicts,
                            Diagnose diagnose)
{
    TwoTableSearch search(ay_description, ym_description);
    Diagnoser why(verdicts, diagnose);
    const Found ay_found = search.find_first(files, file);
    const TableResult ay = repair_table(files, file, ay_description, ay_found);
    verdicts.repaired(ay_description, ay_found, ay);
    why.first(files, file, finding_of(ay));
    const Found ym_found = search.find_second(files, file, left_by(ay));
    const TableResult ym = repair_table(files, file, ym_description, ym_found);
    verdicts.repaired(ym_description, ym_found, ym);
    why.second(files, file, finding_of(ym));
    return PassesOutcome{ay == TABLE_IO_ERROR || ym == TABLE_IO_ERROR, false};
}

PassesOutcome check_passes(platform::Files& files, platform::FileHandle file, Verdicts& verdicts,
                           Diagnose diagnose)
{
    TwoTableSearch search(ay_description, ym_description);
    Diagnoser why(verdicts, diagnose);
    const Found ay = search.find_first(files, file);
    verdicts.checked(ay_description, ay);
    const bool ay_repaired = ay.finding == Finding::differs;
    RepairedView view(files, ay.offset, ay_repaired ? ay_description.reference : std::span<const std::uint8_t>{});
    why.first(view, file, ay.finding);
    const Found ym = search.find_second(view, file, left_by(ay.finding));
    verdicts.checked(ym_description, ym);
    why.second(view, file, ym.finding);
    return PassesOutcome{ay.finding == Finding::read_error || ym.finding == Finding::read_error,
                         ay_repaired || ym.finding == Finding::differs};
}

}  // namespace korvel
