// Windows implementation of the console service. Standard output is a
// text stream, so every "\n" leaves as CR LF, on a console and in a
// redirected file alike; on a console window the text goes out as UTF-16.
#include "platform/platform.hpp"
#include "platform/escaped_path.hpp"
#include "platform/standard_output.hpp"

#include "platform/windows_api.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

namespace korvel::platform {
namespace {

// A handle that was closed, a value that never was a handle (a parent may
// pass anything as a standard handle), or a handle to something that takes
// no text (an event, a thread) counts as none: only files, character
// devices and pipes have a type.
bool has_handle(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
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

}  // namespace

// Standard output is a console window, something else (a file, a pipe,
// NUL), or missing altogether: a process started with no console and no
// redirected output has no handle behind it. Decided once, at setup.
void NativeConsole::setup()
{
    // Without a handle the runtime's stream has no descriptor (_fileno gives
    // a negative number), and _setmode on that would stop the process in
    // the invalid-parameter handler. Text for a missing output is dropped,
    // as if it went to NUL.
    const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const int fd = ::_fileno(stdout);
    if (!has_handle(handle) || fd < 0 || !has_handle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)))) {
        output_ = Output::missing;
        return;
    }
    // _isatty is true for any character device, NUL included; only a handle
    // that answers GetConsoleMode is a console window.
    DWORD mode = 0;
    output_ = ::GetConsoleMode(handle, &mode) != 0 ? Output::console : Output::stream;
    ::_setmode(fd, _O_TEXT);
    buffer_standard_output(output_ == Output::console);
}

int NativeConsole::print(const char* before, const wchar_t* path, const char* after)
{
    switch (output_) {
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

int NativeConsole::flush()
{
    return output_ == Output::missing ? 0 : flush_standard_output();
}

// A console that lists this process alone was made for it: Explorer
// started korvel, or a file was dropped on it, and the window closes when
// korvel ends. A shell or script that shares the console counts too, and
// then the window stays. Only when the output and the input are that
// console is there someone to read it and a key to wait for. A console
// made without a window (a program started with CREATE_NO_WINDOW) is read
// by no one, and a wait there would never end.
bool NativeConsole::is_own_window()
{
    if (output_ != Output::console || ::GetConsoleWindow() == nullptr) {
        return false;
    }
    DWORD mode = 0;
    if (::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) == 0) {
        return false;
    }
    DWORD processes[2] = {};
    return ::GetConsoleProcessList(processes, 2) == 1;
}

void NativeConsole::wait_for_key()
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

}  // namespace korvel::platform
