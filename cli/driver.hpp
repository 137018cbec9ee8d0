// The command-line driver: banner, argument checks, the two table passes,
// one message per pass, and the exit status.
#pragma once

#include "platform/platform.hpp"

namespace korvel {

// Exit statuses.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 255;  // open, I/O or close failure

// Runs korvel on an argument vector as the process received it and returns
// the exit status. Prints through the platform console; sets it up first
// and flushes it before returning.
int run_driver(int argc, const platform::PathChar* const* argv);

// True when `argument` asks for the usage line: exactly "/?", or "/help"
// with the letters in any case.
bool is_help_switch(const platform::PathChar* argument);

}  // namespace korvel
