// The two tables of a run, found in one read of the file.
#pragma once

#include "patcher/block_reading.hpp"
#include "patcher/found.hpp"
#include "patcher/tables.hpp"
#include "platform/files.hpp"

namespace korvel {

// What the first table's pass left in the file, as the second table's
// search must see it.
enum class FirstTableLeft : int {
    as_read,   // nothing was written: not found, already right
    repaired,  // the first's reference stands at its match: fixed, or for a
               // check, what a repair would write
    unknown,   // a read, write or flush failed, or a write was undone
};

// The blocks are read once, at the offsets find_table reads them, and both
// tables are scanned in each. The answers are those of find_table on the
// first table, then find_table on the second in the file as the first's
// repair left it:
//
//     TwoTableSearch search(ay_description, ym_description);
//     const Found first = search.find_first(files, file);
//     ...repair the first, say what became of it...
//     const Found second = search.find_second(files, file, left);
//
// find_first reads until the first table is settled, scanning the second in
// the same blocks; find_second goes on from there, in the block still in
// the buffer. A repaired first table rules out every window of the second
// that compares one of its bytes (see keep_apart.hpp), so the second's
// first match outside those windows is the one a search after the repair
// finds, and a match of the old bytes inside them is gone. When the first
// pass met a fault, or a read fails once its verdict is out, the second is
// found on its own, from the start, as find_table finds it. Only AY then
// YM, the pair whose tables keep apart, share their reads; any other pair
// is found one table at a time.
//
// Both searches use the patcher's one buffer: one search at a time, and
// nothing else that searches in between.
class TwoTableSearch {
public:
    TwoTableSearch(const TableDescription& first, const TableDescription& second);
    // The tracks point at the descriptions held here.
    TwoTableSearch(const TwoTableSearch&) = delete;
    TwoTableSearch& operator=(const TwoTableSearch&) = delete;

    Found find_first(platform::Files& files, platform::FileHandle file);

    // Once, after find_first, through `files` as they now stand: for a
    // check, a view of the file with the first's repair laid over it.
    Found find_second(platform::Files& files, platform::FileHandle file, FirstTableLeft left);

private:
    TableDescription first_;
    TableDescription second_;
    bool together_;        // the pair may share the reads
    bool shared_ = false;  // find_first read for both, and the reading can go on
    Found first_found_;
    block_reading::Reading reading_;
    block_reading::Track first_track_;
    block_reading::Track second_track_;
};

}  // namespace korvel
