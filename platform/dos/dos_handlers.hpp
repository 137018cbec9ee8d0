// What korvel.exe's own handlers of DOS's critical error (int 24h) and of
// Ctrl-C and Ctrl-Break (int 23h) share with the platform layer. The
// start-up code installs both handlers before main; DOS puts back the
// vectors it saved in the PSP when the program ends, so nothing outlives
// the run.
#pragma once

#include <cstdint>

extern "C" {

// The DOS version, major in the high byte, minor in the low (3.30 is
// 0x031E), as DOS reports it to programs.
extern std::uint16_t korvel_dos_version;

// Set by the critical-error handler whenever DOS raises a critical error
// (a disk that cannot be written or read, a drive not ready); the platform
// layer clears it before each call and looks at it after.
extern volatile std::uint8_t korvel_critical_error_seen;

// While set, a Ctrl-C or Ctrl-Break only sets korvel_break_pending and
// the interrupted call goes on; the platform layer ends korvel once it
// clears it. While clear, a break ends korvel at once.
extern volatile std::uint8_t korvel_break_held;
extern volatile std::uint8_t korvel_break_pending;

// Ends korvel on a break that is not held, with the status of a run whose
// verdicts are lost. Called by the break handler on a stack of its own;
// defined by the platform layer, which knows what standard output holds.
[[noreturn]] void korvel_dos_stop_on_break();

}  // extern "C"

namespace korvel::platform::dos {

// DOS 3.1 was the first to let a critical-error handler fail the call;
// before it, the handler can only abort the program.
inline constexpr std::uint16_t first_version_that_fails = 0x030A;

// DOS 3.3 brought the commit call (int 21h, AH 68h).
inline constexpr std::uint16_t first_version_with_commit = 0x031E;

}  // namespace korvel::platform::dos
