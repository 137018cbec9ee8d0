// The plain model of a whole run, for comparing korvel's runs with: AY's
// pass on the file, then YM's on the file as AY's repair left it, each with
// the reference matcher, and what a repair and a check print for them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "words/words.hpp"
#include "tests/support/expected_messages.hpp"
#include "tests/support/files.hpp"
#include "tests/support/reference_diagnosis.hpp"
#include "tests/support/reference_matcher.hpp"

namespace korvel::testing {

struct ReferenceRun {
    Bytes repaired;  // the file once a repair is over
    TableResult ay = TABLE_NOT_FOUND;
    TableResult ym = TABLE_NOT_FOUND;
    std::optional<std::size_t> ay_at;  // AY's match in the file
    std::optional<std::size_t> ym_at;  // YM's match in the file after AY's repair
    std::string repair_output;         // the whole of what a repair prints, banner first
    std::string check_output;          // the same for --check
    int check_status = 0;              // 1 when a repair would change the file
};

inline ReferenceRun reference_run(const Bytes& file)
{
    ReferenceRun run;
    run.repaired = file;
    run.ay_at = reference_first_match(run.repaired, ay_table);
    run.ay = reference_fix(run.repaired, ay_table);
    run.ym_at = reference_first_match(run.repaired, ym_table);
    const Bytes as_ym_saw = run.repaired;
    run.ym = reference_fix(run.repaired, ym_table);
    run.repair_output =
        std::string(words::banner) + expected::repair_line("AY", run.ay) + expected::repair_line("YM", run.ym);
    // Under a table not found, a check says why; the file's look once.
    bool compressed_said = false;
    const auto why = [&](const std::string& name, std::span<const std::uint8_t> table) {
        return reference_why(name, as_ym_saw, table, compressed_said);
    };
    run.check_output = std::string(words::banner) + expected::check_line("AY", run.ay, run.ay_at.value_or(0));
    if (run.ay == TABLE_NOT_FOUND) {
        run.check_output += why("AY", ay_table);
    }
    run.check_output += expected::check_line("YM", run.ym, run.ym_at.value_or(0));
    if (run.ym == TABLE_NOT_FOUND) {
        run.check_output += why("YM", ym_table);
    }
    run.check_status = run.ay == TABLE_FIXED || run.ym == TABLE_FIXED ? 1 : 0;
    return run;
}

}  // namespace korvel::testing
