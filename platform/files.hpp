// The file service: every file operation korvel asks of the operating
// system. The native implementations are posix_files.cpp, windows_files.cpp
// and dos.cpp (see platform.hpp); a layer (a test's fault injection, a
// check's read-only view) is another Files that holds the one below it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvel::platform {

#if defined(_WIN32)
using PathChar = wchar_t;  // paths arrive as UTF-16 through wmain
#else
using PathChar = char;     // paths are plain byte strings
#endif

using FileHandle = int;
inline constexpr FileHandle no_file = -1;

using FileOffset = std::int64_t;

// What find_ordinary_file says of a path.
inline constexpr int file_found = 0;
inline constexpr int file_missing = -1;      // nothing there, or nothing but an ordinary file
inline constexpr int file_unreachable = -2;  // something may be there, but it could not be reached

class Files {
public:
    // file_found when the first entry matching `path` is an ordinary file.
    // file_missing when there is no such entry, the path runs through
    // something that is not a folder or through a loop of links, or the
    // entry is not an ordinary file (a folder, a device, a hidden or system
    // file where such marks exist). file_unreachable for any other failure
    // (no permission to search a folder, a path too long, an I/O error).
    virtual int find_ordinary_file(const PathChar* path) = 0;

    // Opens an existing ordinary file for reading and writing, in binary
    // mode, never creating or truncating it. Returns a handle or no_file.
    // The handle is never one of the standard streams.
    virtual FileHandle open_read_write(const PathChar* path) = 0;

    // The same for reading only: nothing can be written through the handle.
    virtual FileHandle open_read_only(const PathChar* path) = 0;

    // The file's length in bytes, without moving the position; -1 on failure.
    virtual FileOffset file_length(FileHandle file) = 0;

    // Positions the file at an absolute offset. 0, or -1 on failure.
    virtual int seek(FileHandle file, FileOffset offset) = 0;

    // One read of up to `size` bytes at the current position: the number of
    // bytes read (fewer is allowed), 0 at the end of the file, -1 on failure.
    virtual std::int64_t read(FileHandle file, void* buffer, std::size_t size) = 0;

    // One write of up to `size` bytes at the current position: the number of
    // bytes written (fewer is allowed), -1 on failure.
    virtual std::int64_t write(FileHandle file, const void* buffer, std::size_t size) = 0;

    // 0 when the bytes of an open file below offset `end` may be written,
    // -1 when a limit of the process (a file-size limit) would stop a write
    // before it reached `end`.
    virtual int check_write_limit(FileOffset end) = 0;

    // Forces the file's written data to storage. 0, or -1 on failure.
    virtual int flush(FileHandle file) = 0;

    // Closes the handle. 0, or -1 on failure.
    virtual int close(FileHandle file) = 0;

protected:
    // Never destroyed through this interface: each object lives where it
    // was made (main, a test), so no virtual destructor is needed.
    ~Files() = default;
};

}  // namespace korvel::platform
