// The command-line driver: banner, argument checks, the two table passes,
// one message per pass, and the exit status.
#pragma once

#include "platform/platform.hpp"

namespace korvel {

// Exit statuses.
inline constexpr int exit_ok = 0;
inline constexpr int exit_would_fix = 1;   // --check: a repair would change the file
inline constexpr int exit_failure = 255;   // open, I/O, close or output failure

// Runs korvel on an argument vector as the process received it and returns
// the exit status. Prints through the platform console; sets it up first
// and flushes it before returning.
int run_driver(int argc, const platform::PathChar* const* argv);

}  // namespace korvel
