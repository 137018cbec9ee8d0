#include "patcher/shared_read.hpp"

#include <algorithm>

#include "patcher/fix_table.hpp"
#include "patcher/keep_apart.hpp"
#include "patcher/tables.hpp"

namespace korvel {
namespace {

using block_reading::no_match;
using block_reading::Track;
using platform::FileHandle;
using platform::FileOffset;

// AY then YM share their reads: AY, written anywhere, cannot be part of a
// YM match, and AY's bytes read back fit in front of the block YM still
// needs. Any other pair is found one table at a time.
static_assert(keeps_apart(ay_table, ym_table));
static_assert(ay_table.size() + ym_table.size() <= max_table_size);

bool can_share_reads(const TableDescription& first, const TableDescription& second)
{
    return first.id == TableId::ay && second.id == TableId::ym;
}

}  // namespace

TwoTableSearch::TwoTableSearch(const TableDescription& first, const TableDescription& second)
    : first_(first), second_(second), together_(can_share_reads(first, second))
{
}

Found TwoTableSearch::find_first(platform::Files& files, FileHandle file)
{
    shared_ = false;
    if (!together_) {
        return find_table(files, file, first_);
    }
    const FileOffset length = files.file_length(file);
    if (length < 0) {
        return Found{Finding::read_error, -1, {}};
    }
    first_track_ = block_reading::track_of(first_, length);
    second_track_ = block_reading::track_of(second_, length);
    reading_ = block_reading::start_reading(length, std::max(first_.reference.size(), second_.reference.size()));
    Track* const tracks[] = {&first_track_, &second_track_};
    if (!block_reading::read_until(files, file, reading_, tracks, first_track_)) {
        return Found{Finding::read_error, -1, {}};
    }
    first_found_ = block_reading::judge_match(files, file, first_, first_track_.match);
    shared_ = first_found_.finding != Finding::read_error;
    return first_found_;
}

Found TwoTableSearch::find_second(platform::Files& files, FileHandle file, FirstTableLeft left)
{
    // Only a first table found to differ can have been repaired.
    const bool repaired_as_found = left != FirstTableLeft::repaired || first_found_.finding == Finding::differs;
    const bool go_on = shared_ && left != FirstTableLeft::unknown && repaired_as_found;
    shared_ = false;
    if (!go_on) {
        return find_table(files, file, second_);
    }
    Track& second = second_track_;
    if (left == FirstTableLeft::repaired) {
        // The windows that compare a byte of the repaired table: no match
        // there any more, whatever was read before the write.
        const FileOffset zone_first = first_found_.offset + overlap_first(second_.reference.size());
        const FileOffset zone_last = first_found_.offset + overlap_last(first_.reference.size());
        if (second.match != no_match) {
            if (second.match >= zone_first && second.match <= zone_last) {
                second.match = no_match;
                second.next = zone_last + 1;
            }
        } else {
            // The second was scanned in every block the first was, and the
            // block that holds the first's match holds the second's windows
            // to past the zone's start: what is left of the zone is passed
            // over.
            second.next = std::max(second.next, zone_last + 1);
        }
    }
    block_reading::scan_held(reading_, second);
    Track* const tracks[] = {&second};
    if (!block_reading::read_until(files, file, reading_, tracks, second)) {
        return find_table(files, file, second_);
    }
    return block_reading::judge_match(files, file, second_, second.match);
}

}  // namespace korvel
