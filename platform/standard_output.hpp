// Standard output through the C library, the same on every platform that
// writes its messages with stdio.
#pragma once

#include <cstdio>

namespace korvel::platform {

// Unbuffered on a terminal, so each message shows before the next step
// starts; fully buffered anywhere else, written out by
// flush_standard_output.
inline void buffer_standard_output(bool terminal)
{
    if (terminal) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    }
}

// Writes out what standard output holds. 0, or -1 when some text of this
// run could not be written: the error flag also remembers a failed write
// of an earlier message.
inline int flush_standard_output()
{
    const bool written = std::fflush(stdout) == 0;
    return written && std::ferror(stdout) == 0 ? 0 : -1;
}

}  // namespace korvel::platform
