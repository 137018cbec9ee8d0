// The one seam between korvel and the operating system.
//
// Everything the tool asks of the OS goes through the table of operations
// returned by ops(). The native table is chosen at build time (posix.cpp or
// windows.cpp); tests install a table of their own to watch or fail any call.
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

struct Ops {
    // file_found when the first entry matching `path` is an ordinary file.
    // file_missing when there is no such entry, the path runs through
    // something that is not a folder or through a loop of links, or the
    // entry is not an ordinary file (a folder, a device, a hidden or system
    // file where such marks exist). file_unreachable for any other failure
    // (no permission to search a folder, a path too long, an I/O error).
    int (*find_ordinary_file)(const PathChar* path);

    // Opens an existing ordinary file for reading and writing, in binary
    // mode, never creating or truncating it. Returns a handle or no_file.
    // The handle is never one of the standard streams.
    FileHandle (*open_read_write)(const PathChar* path);

    // The same for reading only: nothing can be written through the handle.
    FileHandle (*open_read_only)(const PathChar* path);

    // The file's length in bytes, without moving the position; -1 on failure.
    FileOffset (*file_length)(FileHandle file);

    // Positions the file at an absolute offset. 0, or -1 on failure.
    int (*seek)(FileHandle file, FileOffset offset);

    // One read of up to `size` bytes at the current position: the number of
    // bytes read (fewer is allowed), 0 at the end of the file, -1 on failure.
    std::int64_t (*read)(FileHandle file, void* buffer, std::size_t size);

    // One write of up to `size` bytes at the current position: the number of
    // bytes written (fewer is allowed), -1 on failure.
    std::int64_t (*write)(FileHandle file, const void* buffer, std::size_t size);

    // 0 when the bytes of an open file below offset `end` may be written,
    // -1 when a limit of the process (a file-size limit) would stop a write
    // before it reached `end`.
    int (*check_write_limit)(FileOffset end);

    // Forces the file's written data to storage. 0, or -1 on failure.
    int (*flush)(FileHandle file);

    // Closes the handle. 0, or -1 on failure.
    int (*close)(FileHandle file);

    // Working memory of `size` bytes, or nullptr when none can be had; and
    // its release (nullptr is ignored).
    void* (*obtain_memory)(std::size_t size);
    void (*release_memory)(void* memory);

    // Sets up the standard streams once, before anything else is opened.
    // A standard stream that is missing (closed on POSIX, no handle on
    // Windows) behaves as the null device, so no file korvel opens can take
    // its place. Standard output is then unbuffered on a terminal and fully
    // buffered otherwise.
    void (*console_setup)();

    // Writes one message to standard output as text. The message is
    // `before`, then `path` (may be null) shown as the user typed it, then
    // `after`; none of them is ever interpreted as a format. On a terminal
    // the path's control characters are shown escaped (\x1B), so a file
    // name cannot move the cursor, recolour or fake a line; anywhere else
    // the path goes out as it is. 0, or -1 when the text could not be
    // written (buffered text may fail only later, at console_flush).
    int (*console_print)(const char* before, const PathChar* path, const char* after);

    // Writes out whatever standard output still holds. 0, or -1 when some
    // text of this run could not be written.
    int (*console_flush)();

    // True when the console window was made for this process alone and
    // shows its output (a program started from the desktop, or a file
    // dropped on it): it closes as soon as the process ends.
    bool (*console_is_own_window)();

    // Waits until a key is pressed on the console.
    void (*wait_for_key)();
};

// The operations of this build's operating system.
const Ops& native_ops();

// The operations in force: the native ones unless a test installed others.
const Ops& ops();

// Puts `replacement` in force (nullptr restores the native operations) and
// returns the table that was in force before.
const Ops* install_ops(const Ops* replacement);

}  // namespace korvel::platform
