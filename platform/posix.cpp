// POSIX implementation of the platform operations.
#include "platform/platform.hpp"
#include "platform/escaped_path.hpp"
#include "platform/standard_output.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace korvel::platform {
namespace {

static_assert(sizeof(off_t) == 8, "korvel needs 64-bit file offsets");

int posix_find_ordinary_file(const char* path)
{
    // stat follows symbolic links: a link to a regular file is that file;
    // directories, FIFOs, devices, sockets and dangling links never match.
    // Only "nothing there" is a missing file; a folder korvel may not
    // search, a path too long or an I/O error hides what may be a file.
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? file_missing : file_unreachable;
    }
    return S_ISREG(info.st_mode) ? file_found : file_missing;
}

// The lowest handle a target may have: 0, 1 and 2 are the standard streams,
// and a file that took the place of a closed one would receive korvel's
// messages.
constexpr int first_free_handle = STDERR_FILENO + 1;

// Opens an existing regular file with `access` (O_RDONLY or O_RDWR).
FileHandle open_regular(const char* path, int access)
{
    // O_NONBLOCK keeps the open itself from waiting should the name have
    // turned into a FIFO or device since it was checked; anything that is
    // not a regular file once open is refused.
    int fd = -1;
    do {
        fd = ::open(path, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return no_file;
    }
    if (fd < first_free_handle) {
        // A standard stream was closed and could not be given the null
        // device: move the file out of its place.
        const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, first_free_handle);
        ::close(fd);
        if (moved < 0) {
            return no_file;
        }
        fd = moved;
    }
    struct stat info {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return no_file;
    }
    return fd;
}

FileHandle posix_open_read_write(const char* path)
{
    // A write that meets the file-size limit then fails with EFBIG instead
    // of ending the process part-way through a table, before its verdict.
    std::signal(SIGXFSZ, SIG_IGN);
    return open_regular(path, O_RDWR);
}

FileHandle posix_open_read_only(const char* path)
{
    return open_regular(path, O_RDONLY);
}

FileOffset posix_file_length(FileHandle file)
{
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        return -1;
    }
    return static_cast<FileOffset>(info.st_size);
}

int posix_seek(FileHandle file, FileOffset offset)
{
    return ::lseek(file, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset) ? 0 : -1;
}

std::int64_t posix_read(FileHandle file, void* buffer, std::size_t size)
{
    ssize_t got = -1;
    do {
        got = ::read(file, buffer, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<std::int64_t>(got);
}

std::int64_t posix_write(FileHandle file, const void* buffer, std::size_t size)
{
    ssize_t put = -1;
    do {
        put = ::write(file, buffer, size);
    } while (put < 0 && errno == EINTR);
    return static_cast<std::int64_t>(put);
}

int posix_check_write_limit(FileOffset end)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return -1;
    }
    return limit.rlim_cur == RLIM_INFINITY || static_cast<std::uint64_t>(end) <= limit.rlim_cur ? 0 : -1;
}

int posix_flush(FileHandle file)
{
    int rc = -1;
    do {
        rc = ::fdatasync(file);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

int posix_close(FileHandle file)
{
    // Retrying close after EINTR could close a handle reused meanwhile.
    return ::close(file) == 0 ? 0 : -1;
}

void* posix_obtain_memory(std::size_t size)
{
    return std::malloc(size);
}

void posix_release_memory(void* memory)
{
    std::free(memory);
}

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

// Decided once, at setup: paths shown on a terminal have their control
// characters escaped.
bool output_is_terminal = false;

void posix_console_setup()
{
    fill_closed_standard_streams();
    output_is_terminal = ::isatty(STDOUT_FILENO) != 0;
    buffer_standard_output(output_is_terminal);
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

int posix_console_print(const char* before, const char* path, const char* after)
{
    if (!output_is_terminal) {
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



// A terminal window on POSIX belongs to the shell or program that opened
// it, never to korvel alone.
bool posix_console_is_own_window()
{
    return false;
}

void posix_wait_for_key() {}

constexpr Ops posix_ops{
    .find_ordinary_file = posix_find_ordinary_file,
    .open_read_write = posix_open_read_write,
    .open_read_only = posix_open_read_only,
    .file_length = posix_file_length,
    .seek = posix_seek,
    .read = posix_read,
    .write = posix_write,
    .check_write_limit = posix_check_write_limit,
    .flush = posix_flush,
    .close = posix_close,
    .obtain_memory = posix_obtain_memory,
    .release_memory = posix_release_memory,
    .console_setup = posix_console_setup,
    .console_print = posix_console_print,
    .console_flush = flush_standard_output,
    .console_is_own_window = posix_console_is_own_window,
    .wait_for_key = posix_wait_for_key,
};

}  // namespace

const Ops& native_ops()
{
    return posix_ops;
}

}  // namespace korvel::platform
