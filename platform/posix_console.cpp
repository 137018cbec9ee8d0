// POSIX implementation of the console service: standard output through
// stdio.
#include "platform/platform.hpp"
#include "platform/escaped_path.hpp"
#include "platform/standard_output.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace korvel::platform {
namespace {


// Gives each closed standard stream the null device, lowest first, so that
// each open below takes the number just found free.
void fill_closed_standard_streams()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        int opened = -1;
        do {
            opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
        } while (opened < 0 && errno == EINTR);
        if (opened >= 0 && opened != fd) {
            ::close(opened);  // cannot happen with the lower ones open; never keep a stray handle
        }
    }
}

// A message for the terminal, gathered so that it normally goes out in one
// write; a very long path goes out in several.
class TerminalText {
public:
    void put_text(const char* text)
    {
        for (; *text != '\0'; ++text) {
            put(*text);
        }
    }

    void put(char c)
    {
        if (used_ == sizeof buffer_) {
            write_out();
        }
        buffer_[used_++] = c;
    }

    // False when any part could not be written.
    bool write_out()
    {
        if (used_ > 0 && std::fwrite(buffer_, 1, used_, stdout) != used_) {
            failed_ = true;
        }
        used_ = 0;
        return !failed_;
    }

private:
    char buffer_[1024];
    std::size_t used_ = 0;
    bool failed_ = false;
};

}  // namespace

// Paths shown on a terminal have their control characters escaped.
void NativeConsole::setup()
{
    fill_closed_standard_streams();
    terminal_ = ::isatty(STDOUT_FILENO) != 0;
    buffer_standard_output(terminal_);
}

int NativeConsole::print(const char* before, const char* path, const char* after)
{
    if (!terminal_) {
        // One stdio call per message, with a fixed format: the path is only
        // ever data, and redirected output keeps it byte for byte.
        return std::fprintf(stdout, "%s%s%s", before, path != nullptr ? path : "", after) < 0 ? -1 : 0;
    }
    TerminalText text;
    text.put_text(before);
    if (path != nullptr) {
        put_escaped_utf8(path, [&](char c) { text.put(c); });
    }
    text.put_text(after);
    return text.write_out() ? 0 : -1;
}

int NativeConsole::flush()
{
    return flush_standard_output();
}

// A terminal window on POSIX belongs to the shell or program that opened
// it, never to korvel alone.
bool NativeConsole::is_own_window()
{
    return false;
}

void NativeConsole::wait_for_key() {}

}  // namespace korvel::platform
