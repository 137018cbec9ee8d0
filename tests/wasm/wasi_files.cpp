// platform::NativeFiles for the wasm test programs: the file service over
// wasi-libc, which reaches the files in the folders the runner preopens.
// posix_files.cpp does not build for WASI (no signals, no resource limits,
// no fcntl duplication); this keeps its answers where WASI can give them.
// The product's module never has it: its files are the page's
// (platform/web.cpp).
#include "platform/platform.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvel::platform {
namespace {

static_assert(sizeof(off_t) == 8, "korvel needs 64-bit file offsets");

// Opens an existing regular file with `access` (O_RDONLY or O_RDWR);
// anything that is not a regular file once open is refused. WASI has no
// FIFOs or devices to wait on, and its handles for files start above the
// standard streams and the preopened folders, so none of the POSIX
// version's guards applies.
FileHandle open_regular(const char* path, int access)
{
    int fd = -1;
    do {
        fd = ::open(path, access);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return no_file;
    }
    struct stat info {};
    if (fd <= STDERR_FILENO || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return no_file;
    }
    return fd;
}

}  // namespace

int NativeFiles::find_ordinary_file(const char* path)
{
    // As on POSIX: only "nothing there" is a missing file. A path outside
    // every preopened folder is ENOTCAPABLE, which hides what may be a file.
    struct stat info {};
    if (::stat(path, &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? file_missing : file_unreachable;
    }
    return S_ISREG(info.st_mode) ? file_found : file_missing;
}

FileHandle NativeFiles::open_read_write(const char* path)
{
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

int NativeFiles::check_write_limit(FileOffset)
{
    // WASI has no file-size limit of the process.
    return 0;
}

int NativeFiles::flush(FileHandle file)
{
    int rc = -1;
    do {
        rc = ::fsync(file);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : -1;
}

int NativeFiles::close(FileHandle file)
{
    return ::close(file) == 0 ? 0 : -1;
}

}  // namespace korvel::platform
