// The command-line driver: banner, argument checks, the two table passes,
// one message per pass, and the exit status.
#pragma once

#include "platform/console.hpp"
#include "platform/files.hpp"

namespace korvel {

// Exit statuses.
inline constexpr int exit_ok = 0;
inline constexpr int exit_would_fix = 1;   // --check: a repair would change the file
inline constexpr int exit_failure = 255;   // open, I/O, close or output failure

// Runs korvel on an argument vector as the process received it and returns
// the exit status. Every file operation goes through `files`, every message
// through `console`, which it sets up first and flushes before returning.
int run_driver(int argc, const platform::PathChar* const* argv, platform::Files& files, platform::Console& console);

}  // namespace korvel
