// The verdicts the page is told of, by number, and the names it knows them
// by. The module hands the page these names (korvel_verdict_names), so the
// page's scripts write no verdict number of their own.
#pragma once

#include <string_view>

namespace korvel::web {

// Not found, fixed (or for a check, would be fixed), right, error; and
// why, the report that follows a table not found (its nearest window).
enum Verdict : int { verdict_not_found, verdict_fixed, verdict_right, verdict_error, verdict_why };

// One word each, apart by spaces, in the order of the numbers.
inline constexpr std::string_view verdict_names = "not-found fixed right error why";

}  // namespace korvel::web
