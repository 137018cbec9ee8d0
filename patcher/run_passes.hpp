// A run's two passes, AY then YM on one open file, as every front end runs
// them: a repair, or a check that writes nothing. Each table's verdict is
// handed to the front end the moment it is decided, AY's before YM's search
// goes on, so that a console shows AY's line while YM is still searched.
#pragma once

#include "patcher/diagnosis.hpp"
#include "patcher/found.hpp"
#include "patcher/patcher.hpp"
#include "patcher/tables.hpp"
#include "platform/files.hpp"

namespace korvel {

// Where the verdicts go: the front end's own words for them. Called
// synchronously, once per table, AY first. `found` is what the search found
// (its bytes live in the patcher's buffer and are valid only during the
// call); for a repair, `result` is what became of it.
class Verdicts {
public:
    virtual void repaired(const TableDescription& table, const Found& found, TableResult result) = 0;
    virtual void checked(const TableDescription& table, const Found& found) = 0;
    // Right after a table's not-found verdict, in a run asked to say why:
    // its nearest window, and what the read found of the whole file.
    virtual void diagnosed(const TableDescription& table, const NearestWindow& nearest,
                           const Diagnosis& diagnosis) = 0;

protected:
    ~Verdicts() = default;  // never destroyed through this interface
};

// Whether a run says why a table was not found: one more read of the
// file, after the verdict.
enum class Diagnose : bool { no, yes };

// How a run's passes ended, for the front end's status.
struct PassesOutcome {
    bool failed = false;     // a pass met an I/O error
    bool would_fix = false;  // a check found a table that a repair would write
};

// AY's pass then YM's on `file`, open for reading and writing, over one
// read of the file. The file is not closed.
PassesOutcome repair_passes(platform::Files& files, platform::FileHandle file, Verdicts& verdicts,
                            Diagnose diagnose = Diagnose::no);

// The same search on `file`, open for reading only: YM is found in the file
// as AY's repair would leave it, through a view that lays AY's reference
// over its match and refuses every write. The file is not closed.
PassesOutcome check_passes(platform::Files& files, platform::FileHandle file, Verdicts& verdicts,
                           Diagnose diagnose = Diagnose::no);

}  // namespace korvel
