// POSIX implementation of the console service: standard output is file
// descriptor 1, written with write(2) from the one output buffer.
#include "platform/platform.hpp"

#include <cerrno>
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

}  // namespace

void NativeConsole::setup()
{
    fill_closed_standard_streams();
    output_.start(::isatty(STDOUT_FILENO) != 0 ? StreamKind::terminal : StreamKind::redirected, false);
}

bool NativeConsole::write_out(const char* units, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t put = ::write(STDOUT_FILENO, units + done, count - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

int NativeConsole::print(const char* before, const char* path, const char* after)
{
    // On a terminal a path is shown with its control characters escaped
    // (the C1 ones as characters and as stray bytes); anywhere else it goes
    // out byte for byte, as scripts expect.
    const auto put_path = [&](bool escape, auto&& put) {
        if (escape) {
            put_escaped_utf8(path, put);
        } else {
            for (const char* c = path; *c != '\0'; ++c) {
                put(*c);
            }
        }
    };
    return output_.print(before, path != nullptr, put_path, after,
                         [this](const char* units, std::size_t count) { return write_out(units, count); });
}

int NativeConsole::flush()
{
    return output_.flush([this](const char* units, std::size_t count) { return write_out(units, count); });
}

// A terminal window on POSIX belongs to the shell or program that opened
// it, never to korvel alone.
bool NativeConsole::is_own_window()
{
    return false;
}

void NativeConsole::wait_for_key() {}

}  // namespace korvel::platform
