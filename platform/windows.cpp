// Windows implementation of the platform operations.
//
// Paths stay UTF-16 from wmain to the file system, so any letter the file
// system allows works, and so does any length: the \\?\ form always, plain
// paths over 260 characters where Windows allows them (korvel.exe's
// manifest declares it long-path aware). Files go through the C runtime's
// low-level I/O in binary mode; standard output is a text stream, so every
// "\n" leaves as CR LF, on a console and in a redirected file alike.
#include "platform/platform.hpp"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

namespace korvel::platform {
namespace {

// The DOS attribute bits that keep an entry from counting as an ordinary
// file. 0x08 marked a volume label; Windows no longer sets it, but an entry
// that carries it is no file either.
constexpr DWORD volume_label_attribute = 0x08;
constexpr DWORD not_ordinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               volume_label_attribute | FILE_ATTRIBUTE_DEVICE;

// A path that begins with \\?\ (\\?\C:\..., \\?\UNC\server\share\...) goes to
// the file system as it stands: no length limit, no folding of "/" or "..".
// Only that exact form counts; a ? anywhere else is a pattern character.
const wchar_t* after_long_form_prefix(const wchar_t* path)
{
    if (path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\') {
        return path + 4;
    }
    return path;
}

// The directory search takes these as patterns: * and ? as usual, and
// < > " as the NT forms of DOS's *, ? and '.'. No file name can hold any of
// them, so a path with one names no file, and is never used as a pattern.
// After the long-form prefix "/" is no separator, so it names no file
// either (some hosts' search would still find one by it).
bool names_no_file(const wchar_t* name, bool long_form)
{
    for (const wchar_t* c = name; *c != L'\0'; ++c) {
        if (*c == L'*' || *c == L'?' || *c == L'<' || *c == L'>' || *c == L'"' || (long_form && *c == L'/')) {
            return true;
        }
    }
    return false;
}

int windows_find_ordinary_file(const wchar_t* path)
{
    if (path == nullptr) {
        return -1;
    }
    const wchar_t* const name = after_long_form_prefix(path);
    if (name[0] == L'\0' || names_no_file(name, name != path)) {
        return -1;
    }
    // The search returns entries of every kind; only the first one counts,
    // and it must be an ordinary file. Read-only and archive files are.
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW(path, &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return -1;
    }
    ::FindClose(search);
    return (entry.dwFileAttributes & not_ordinary) == 0 ? 0 : -1;
}

// Opens an existing file on disk with `access` (_O_RDONLY or _O_RDWR).
FileHandle open_disk_file(const wchar_t* path, int access)
{
    // _wopen shares the file with everyone and never creates or truncates
    // without _O_CREAT / _O_TRUNC. It hands the path to CreateFileW as it
    // is, so the long form and, in a long-path-aware program, plain paths
    // over 260 characters open too.
    const int fd = ::_wopen(path, access | _O_BINARY);
    if (fd < 0) {
        return no_file;
    }
    // A device name such as NUL or COM1 opens too; only a file on disk is
    // something to repair or check.
    const auto os_handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info{};
    if (os_handle == INVALID_HANDLE_VALUE || ::GetFileType(os_handle) != FILE_TYPE_DISK ||
        ::GetFileInformationByHandle(os_handle, &info) == 0) {
        ::_close(fd);
        return no_file;
    }
    // A read-only file must never be written: Windows refuses the open for
    // every user, but a host that maps the attribute onto Unix permissions
    // (Wine run by root) lets it through.
    if (access != _O_RDONLY && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::_close(fd);
        return no_file;
    }
    return fd;
}

FileHandle windows_open_read_write(const wchar_t* path)
{
    return open_disk_file(path, _O_RDWR);
}

FileHandle windows_open_read_only(const wchar_t* path)
{
    return open_disk_file(path, _O_RDONLY);
}

// The C runtime treats a negative handle as a caller's bug (its invalid
// parameter handler may end the process); here it is just a failure.
FileOffset windows_file_length(FileHandle file)
{
    if (file < 0) {
        return -1;
    }
    const __int64 length = ::_filelengthi64(file);
    return length < 0 ? -1 : static_cast<FileOffset>(length);
}

int windows_seek(FileHandle file, FileOffset offset)
{
    if (file < 0) {
        return -1;
    }
    return ::_lseeki64(file, offset, SEEK_SET) == offset ? 0 : -1;
}

// _read and _write take an unsigned int count and return an int.
unsigned int clamp_count(std::size_t size)
{
    return size > static_cast<std::size_t>(INT_MAX) ? static_cast<unsigned int>(INT_MAX)
                                                    : static_cast<unsigned int>(size);
}

std::int64_t windows_read(FileHandle file, void* buffer, std::size_t size)
{
    if (file < 0) {
        return -1;
    }
    return ::_read(file, buffer, clamp_count(size));
}

std::int64_t windows_write(FileHandle file, const void* buffer, std::size_t size)
{
    if (file < 0) {
        return -1;
    }
    return ::_write(file, buffer, clamp_count(size));
}

int windows_flush(FileHandle file)
{
    if (file < 0) {
        return -1;
    }
    return ::_commit(file) == 0 ? 0 : -1;
}

int windows_close(FileHandle file)
{
    if (file < 0) {
        return -1;
    }
    return ::_close(file) == 0 ? 0 : -1;
}

// Standard output is a console window, something else (a file, a pipe,
// NUL), or missing altogether: a process started with no console and no
// redirected output has no handle behind it. Decided once, at setup.
enum class Output { console, stream, missing };
Output output = Output::stream;

bool has_handle(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

void windows_console_setup()
{
    // Without a handle the runtime's stream has no descriptor (_fileno gives
    // a negative number), and _setmode on that would stop the process in
    // the invalid-parameter handler. Text for a missing output is dropped,
    // as if it went to NUL.
    const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const int fd = ::_fileno(stdout);
    if (!has_handle(handle) || fd < 0 || !has_handle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)))) {
        output = Output::missing;
        return;
    }
    // _isatty is true for any character device, NUL included; only a handle
    // that answers GetConsoleMode is a console window.
    DWORD mode = 0;
    output = ::GetConsoleMode(handle, &mode) != 0 ? Output::console : Output::stream;
    ::_setmode(fd, _O_TEXT);
    if (output == Output::console) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    }
}

// On a console the message goes out as UTF-16 through WriteConsoleW, which
// shows every letter of the path whatever the console's code page; the
// text-mode line end is applied here, since WriteConsoleW does no
// translation. Text is gathered in one buffer so that a message normally
// reaches the screen in one write.
class ConsoleWriter {
public:
    void put_ascii(const char* text)
    {
        for (; *text != '\0'; ++text) {
            put(static_cast<wchar_t>(static_cast<unsigned char>(*text)));
        }
    }

    void put_wide(const wchar_t* text)
    {
        for (; *text != L'\0'; ++text) {
            put(*text);
        }
    }

    // False once any text could not be written whole.
    bool flush()
    {
        const HANDLE console = ::GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD written = 0;
        if (used_ > 0 && (::WriteConsoleW(console, buffer_, static_cast<DWORD>(used_), &written, nullptr) == 0 ||
                          written != static_cast<DWORD>(used_))) {
            failed_ = true;
        }
        used_ = 0;
        return !failed_;
    }

private:
    void put(wchar_t c)
    {
        // Keep room for CR LF; never split a surrogate pair across writes.
        if (used_ + 2 >= capacity) {
            if (c >= 0xDC00 && c <= 0xDFFF && used_ > 0 && buffer_[used_ - 1] >= 0xD800 &&
                buffer_[used_ - 1] <= 0xDBFF) {
                const wchar_t high = buffer_[--used_];
                flush();
                buffer_[used_++] = high;
            } else {
                flush();
            }
        }
        if (c == L'\n') {
            buffer_[used_++] = L'\r';
        }
        buffer_[used_++] = c;
    }

    static constexpr std::size_t capacity = 4096;
    wchar_t buffer_[capacity];
    std::size_t used_ = 0;
    bool failed_ = false;
};

// Anywhere but a console the path is written in UTF-8: it loses no letter,
// and it is what a program reading the output through a pipe or file
// expects. A path that is not valid UTF-16 gets U+FFFD in place of the bad
// code units.
int print_to_stream(const char* before, const wchar_t* path, const char* after)
{
    if (path == nullptr || path[0] == L'\0') {
        return std::fprintf(stdout, "%s%s", before, after) < 0 ? -1 : 0;
    }
    const int needed = ::WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
    char* const utf8 = needed > 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(needed))) : nullptr;
    if (utf8 == nullptr ||
        ::WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, needed, nullptr, nullptr) != needed) {
        std::free(utf8);
        std::fprintf(stdout, "%s%s", before, after);
        return -1;  // the path could not be shown
    }
    // One stdio call with a fixed format: the path is only ever data.
    const int printed = std::fprintf(stdout, "%s%s%s", before, utf8, after);
    std::free(utf8);
    return printed < 0 ? -1 : 0;
}

int windows_console_print(const char* before, const wchar_t* path, const char* after)
{
    switch (output) {
    case Output::missing:
        return 0;
    case Output::stream:
        return print_to_stream(before, path, after);
    case Output::console:
        break;
    }
    static ConsoleWriter writer;
    writer.put_ascii(before);
    if (path != nullptr) {
        writer.put_wide(path);
    }
    writer.put_ascii(after);
    return writer.flush() ? 0 : -1;
}

int windows_console_flush()
{
    if (output == Output::missing) {
        return 0;
    }
    // The error flag also remembers a failed write of an earlier message.
    const bool written = std::fflush(stdout) == 0;
    return written && std::ferror(stdout) == 0 ? 0 : -1;
}

// A console that lists this process alone was made for it: Explorer
// started korvel, or a file was dropped on it, and the window closes when
// korvel ends. A shell or script that shares the console counts too, and
// then the window stays. Only when the output and the input are that
// console is there someone to read it and a key to wait for. A console
// made without a window (a program started with CREATE_NO_WINDOW) is read
// by no one, and a wait there would never end.
bool windows_console_is_own_window()
{
    if (output != Output::console || ::GetConsoleWindow() == nullptr) {
        return false;
    }
    DWORD mode = 0;
    if (::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) == 0) {
        return false;
    }
    DWORD processes[2] = {};
    return ::GetConsoleProcessList(processes, 2) == 1;
}

void windows_wait_for_key()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    // Keys pressed while korvel worked don't count.
    ::FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD event{};
        DWORD read = 0;
        if (::ReadConsoleInputW(input, &event, 1, &read) == 0 || read == 0) {
            return;
        }
        if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown) {
            return;
        }
    }
}

constexpr Ops windows_ops{
    .find_ordinary_file = windows_find_ordinary_file,
    .open_read_write = windows_open_read_write,
    .open_read_only = windows_open_read_only,
    .file_length = windows_file_length,
    .seek = windows_seek,
    .read = windows_read,
    .write = windows_write,
    .flush = windows_flush,
    .close = windows_close,
    .console_setup = windows_console_setup,
    .console_print = windows_console_print,
    .console_flush = windows_console_flush,
    .console_is_own_window = windows_console_is_own_window,
    .wait_for_key = windows_wait_for_key,
};

}  // namespace

const Ops& native_ops()
{
    return windows_ops;
}

}  // namespace korvel::platform
