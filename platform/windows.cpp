// Windows implementation of the platform operations.
//
// Paths stay UTF-16 from wmain to the file system, so any letter the file
// system allows works, and so does any length: the \\?\ form always, plain
// paths over 260 characters where Windows allows them (korvel.exe's
// manifest declares it long-path aware). Files go through the C runtime's
// low-level I/O in binary mode; standard output is a text stream, so every
// "\n" leaves as CR LF, on a console and in a redirected file alike.
#include "platform/platform.hpp"
#include "platform/escaped_path.hpp"
#include "platform/standard_output.hpp"

#include "platform/windows_api.hpp"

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

// In a plain path a DOS device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1
// to LPT9, and the superscript-digit forms) names the device in any folder
// and with any extension, and trailing spaces or a colon change nothing:
// "nul.txt", "C:\x\aux.exe" and "COM1:" are devices. So is every path that
// begins with the device prefix (backslash, backslash, dot, backslash).
bool names_device(const wchar_t* path)
{
    if (path[0] == L'\\' && path[1] == L'\\' && path[2] == L'.' && path[3] == L'\\') {
        return true;
    }
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c != L'\0'; ++c) {
        if (*c == L'\\' || *c == L'/' || (*c == L':' && c == path + 1)) {
            name = c + 1;
        }
    }
    std::size_t stem = 0;
    while (name[stem] != L'\0' && name[stem] != L'.' && name[stem] != L':') {
        ++stem;
    }
    while (stem > 0 && name[stem - 1] == L' ') {
        --stem;
    }
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    const auto is = [&](const wchar_t* word) {
        std::size_t i = 0;
        for (; word[i] != L'\0'; ++i) {
            if (i >= stem || upper(name[i]) != word[i]) {
                return false;
            }
        }
        return i == stem;
    };
    if (is(L"CON") || is(L"PRN") || is(L"AUX") || is(L"NUL") || is(L"CONIN$") || is(L"CONOUT$")) {
        return true;
    }
    if (stem != 4) {
        return false;
    }
    const wchar_t digit = name[3];
    const bool port_digit = (digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
    const wchar_t prefix[3] = {upper(name[0]), upper(name[1]), upper(name[2])};
    const bool com = prefix[0] == L'C' && prefix[1] == L'O' && prefix[2] == L'M';
    const bool lpt = prefix[0] == L'L' && prefix[1] == L'P' && prefix[2] == L'T';
    return port_digit && (com || lpt);
}

// Only "nothing there" and a path through something that is not a folder
// are a missing file; anything else that stops the search (no access, a
// device not ready, an I/O error) hides what may be a file.
int search_failure()
{
    switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
        return file_missing;
    default:
        return file_unreachable;
    }
}

int windows_find_ordinary_file(const wchar_t* path)
{
    if (path == nullptr) {
        return file_missing;
    }
    const wchar_t* const name = after_long_form_prefix(path);
    const bool long_form = name != path;
    if (name[0] == L'\0' || names_no_file(name, long_form) || (!long_form && names_device(path))) {
        return file_missing;
    }
    // The search returns entries of every kind; only the first one counts,
    // and it must be an ordinary file. Read-only and archive files are.
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW(path, &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return search_failure();
    }
    ::FindClose(search);
    return (entry.dwFileAttributes & not_ordinary) == 0 ? file_found : file_missing;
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
    // A file marked read-only is never opened for writing. korvel checks the
    // mark itself, so it holds on every file system, also where the mark is
    // kept apart from the permissions that decide the open.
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

// Windows has no per-process file-size limit.
int windows_check_write_limit(FileOffset)
{
    return 0;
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

void* windows_obtain_memory(std::size_t size)
{
    return std::malloc(size);
}

void windows_release_memory(void* memory)
{
    std::free(memory);
}

// Standard output is a console window, something else (a file, a pipe,
// NUL), or missing altogether: a process started with no console and no
// redirected output has no handle behind it. Decided once, at setup.
enum class Output { console, stream, missing };
Output output = Output::stream;

// A handle that was closed, a value that never was a handle (a parent may
// pass anything as a standard handle), or a handle to something that takes
// no text (an event, a thread) counts as none: only files, character
// devices and pipes have a type.
bool has_handle(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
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
    buffer_standard_output(output == Output::console);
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

    // A path, with its control characters escaped.
    void put_path(const wchar_t* path)
    {
        put_escaped_units(path, true, [&](wchar_t c) { put(c); });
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
        writer.put_path(path);
    }
    writer.put_ascii(after);
    return writer.flush() ? 0 : -1;
}

int windows_console_flush()
{
    return output == Output::missing ? 0 : flush_standard_output();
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
    .check_write_limit = windows_check_write_limit,
    .flush = windows_flush,
    .close = windows_close,
    .obtain_memory = windows_obtain_memory,
    .release_memory = windows_release_memory,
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
