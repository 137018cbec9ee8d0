// POSIX implementation of the file service. The wasm tests build it for
// WASI too, over wasi-libc (tests/wasm), where the block below is all that
// differs.
#include "platform/platform.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace korvel::platform {
namespace {

static_assert(sizeof(off_t) == 8, "korvel needs 64-bit file offsets");

// The lowest handle a target may have: 0, 1 and 2 are the standard streams,
// and a file that took the place of a closed one would receive korvel's
// messages.
constexpr int first_free_handle = STDERR_FILENO + 1;

}  // namespace
}  // namespace korvel::platform

// What wasi-libc lacks: signals, resource limits and a way to duplicate a
// handle. A WASI process has no limit on the size of a file it writes, and
// so no signal for meeting one; a file that took a standard stream's place
// cannot be moved, and is refused. The rest holds there as it is (O_CLOEXEC
// and O_NOCTTY are 0).
#if defined(__wasi__)
namespace korvel::platform {
namespace {

void ignore_file_size_signal() {}

int moved_above_standard_streams(int fd)
{
    ::close(fd);
    return -1;
}

}  // namespace

int NativeFiles::check_write_limit(FileOffset)
{
    return 0;
}

}  // namespace korvel::platform
#else
#include <csignal>
#include <sys/resource.h>

namespace korvel::platform {
namespace {

// A write that meets the file-size limit then fails with EFBIG instead of
// ending the process part-way through a table, before its verdict.
void ignore_file_size_signal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

// `fd` as a handle above the standard streams, or -1; `fd` itself is closed.
int moved_above_standard_streams(int fd)
{
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, first_free_handle);
    ::close(fd);
    return moved;
}

}  // namespace

int NativeFiles::check_write_limit(FileOffset end)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        return -1;
    }
    return limit.rlim_cur == RLIM_INFINITY || static_cast<std::uint64_t>(end) <= limit.rlim_cur ? 0 : -1;
}

}  // namespace korvel::platform
#endif

namespace korvel::platform {
namespace {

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
        fd = moved_above_standard_streams(fd);
        if (fd < 0) {
            return no_file;
        }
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

}  // namespace

int NativeFiles::find_ordinary_file(const char* path)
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

FileHandle NativeFiles::open_read_write(const char* path)
{
    ignore_file_size_signal();
    return open_regular(path, O_RDWR);
}

FileHandle NativeFiles::open_read_only(const char* path)
{
    return open_regular(path, O_RDONLY);
}

FileOffset NativeFiles::file_length(FileHandle file)
{
    struct stat info {};
    if (::fstat(file, &info) != 0) {
        return -1;
    }
    return static_cast<FileOffset>(info.st_size);
}

int NativeFiles::seek(FileHandle file, FileOffset offset)
{
    return ::lseek(file, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset) ? 0 : -1;
}

std::int64_t NativeFiles::read(FileHandle file, void* buffer, std::size_t size)
{
    ssize_t got = -1;
    do {
        got = ::read(file, buffer, size);
    } while (got < 0 && errno == EINTR);
    return static_cast<std::int64_t>(got);
}

std::int64_t NativeFiles::write(FileHandle file, const void* buffer, std::size_t size)
{
    ssize_t put = -1;
    do {
        put = ::write(file, buffer, size);
    } while (put < 0 && errno == EINTR);
    return static_cast<std::int64_t>(put);
}

int NativeFiles::flush(FileHandle file)
{
    int rc = -1;
    do {
        rc = ::fdatasync(file);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

int NativeFiles::close(FileHandle file)
{
    // Retrying close after EINTR could close a handle reused meanwhile.
    return ::close(file) == 0 ? 0 : -1;
}

}  // namespace korvel::platform
