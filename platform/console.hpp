// The console service: standard output as korvel's messages reach it, and
// the console window. The native implementations are posix_console.cpp,
// windows_console.cpp and dos.cpp (see platform.hpp).
#pragma once

#include "platform/files.hpp"

namespace korvel::platform {

class Console {
public:
    // Sets up the standard streams once, before anything else is opened.
    // A standard stream that is missing (closed on POSIX, no handle on
    // Windows) behaves as the null device, so no file korvel opens can take
    // its place. Standard output is then unbuffered on a terminal and fully
    // buffered otherwise.
    virtual void setup() = 0;

    // Writes one message to standard output as text. The message is
    // `before`, then `path` (may be null) shown as the user typed it, then
    // `after`; none of them is ever interpreted as a format. On a terminal
    // the path's control characters are shown escaped (\x1B), so a file
    // name cannot move the cursor, recolour or fake a line; anywhere else
    // the path goes out as it is. 0, or -1 when the text could not be
    // written (buffered text may fail only later, at flush).
    virtual int print(const char* before, const PathChar* path, const char* after) = 0;

    // Writes out whatever standard output still holds. 0, or -1 when some
    // text of this run could not be written, now or by an earlier print.
    virtual int flush() = 0;

    // True when the console window was made for this process alone and
    // shows its output (a program started from the desktop, or a file
    // dropped on it): it closes as soon as the process ends.
    virtual bool is_own_window() = 0;

    // Waits until a key is pressed on the console.
    virtual void wait_for_key() = 0;

protected:
    ~Console() = default;  // see Files
};

}  // namespace korvel::platform
