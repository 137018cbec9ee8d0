// The operating system as korvel meets it: two services, each an interface
// of its own (files.hpp, console.hpp), and this build's native
// implementation of both, which main makes and hands down:
//
//   POSIX     posix_files.cpp, posix_console.cpp
//   Windows   windows_files.cpp, windows_console.cpp (UTF-16 paths, the console window)
//   DOS       dos.cpp, over int 21h, with korvel.exe's run-time support in dos/
//             (start.cpp, call_gate.cpp, c_functions.cpp, division.cpp;
//             the DOS names in dos_call.hpp, the handlers' state in
//             dos_handlers.hpp, the layout in korvel.ld)
//
// Nothing else in korvel includes an operating system's headers.
#pragma once

#include <cstddef>

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/standard_output.hpp"

namespace korvel::platform {

class NativeFiles final : public Files {
public:
    int find_ordinary_file(const PathChar* path) override;
    FileHandle open_read_write(const PathChar* path) override;
    FileHandle open_read_only(const PathChar* path) override;
    FileOffset file_length(FileHandle file) override;
    int seek(FileHandle file, FileOffset offset) override;
    std::int64_t read(FileHandle file, void* buffer, std::size_t size) override;
    std::int64_t write(FileHandle file, const void* buffer, std::size_t size) override;
    int check_write_limit(FileOffset end) override;
    int flush(FileHandle file) override;
    int close(FileHandle file) override;
};

class NativeConsole final : public Console {
public:
    void setup() override;
    int print(const char* before, const PathChar* path, const char* after) override;
    int flush() override;
    bool is_own_window() override;
    void wait_for_key() override;

private:
    // Writes units out to standard output whole; false when some could
    // not be written.
    bool write_out(const PathChar* units, std::size_t count);

    // Every message goes through here. Windows writes UTF-16 (to a console
    // as it is, anywhere else as UTF-8); POSIX and DOS write bytes.
#if defined(_WIN32)
    OutputBuffer<wchar_t, 4096> output_;
    char utf8_[3 * 4096];  // a buffer's worth of UTF-16 as UTF-8
#else
    OutputBuffer<char, 512> output_;
#endif
};

}  // namespace korvel::platform
