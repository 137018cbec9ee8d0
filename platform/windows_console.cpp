// Windows implementation of the console service. Standard output is a
// text stream, so every "\n" leaves as CR LF, on a console and in a
// redirected file alike; on a console window the text goes out as UTF-16.
#include "platform/platform.hpp"

#include "platform/windows_api.hpp"

#include <cstdio>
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

}  // namespace

// Standard output is a console window, something else (a file, a pipe,
// NUL), or missing altogether: a process started with no console and no
// redirected output has no handle behind it. Decided once, at setup.
void NativeConsole::setup()
{
    // Without a handle the runtime's stream has no descriptor (_fileno gives
    // a negative number). Text for a missing output is dropped, as if it
    // went to NUL.
    const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const int fd = ::_fileno(stdout);
    if (!has_handle(handle) || fd < 0 || !has_handle(reinterpret_cast<HANDLE>(::_get_osfhandle(fd)))) {
        output_.start(StreamKind::missing, true);
        return;
    }
    // _isatty is true for any character device, NUL included; only a handle
    // that answers GetConsoleMode is a console window.
    DWORD mode = 0;
    output_.start(::GetConsoleMode(handle, &mode) != 0 ? StreamKind::terminal : StreamKind::redirected, true);
}

// On a console the text goes out as UTF-16 through WriteConsoleW, which
// shows every letter of the path whatever the console's code page.
// Anywhere else it is written in UTF-8: it loses no letter, and it is what
// a program reading the output through a pipe or file expects; a path that
// is not valid UTF-16 gets U+FFFD in place of the bad code units.
bool NativeConsole::write_out(const wchar_t* units, std::size_t count)
{
    const HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const auto length = static_cast<int>(count);
    if (output_.kind() == StreamKind::terminal) {
        DWORD written = 0;
        return ::WriteConsoleW(handle, units, static_cast<DWORD>(length), &written, nullptr) != 0 &&
               written == static_cast<DWORD>(length);
    }
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, units, length, utf8_, static_cast<int>(sizeof utf8_), nullptr, nullptr);
    if (bytes <= 0) {
        return false;
    }
    int done = 0;
    while (done < bytes) {
        DWORD written = 0;
        if (::WriteFile(handle, utf8_ + done, static_cast<DWORD>(bytes - done), &written, nullptr) == 0 ||
            written == 0) {
            return false;
        }
        done += static_cast<int>(written);
    }
    return true;
}

int NativeConsole::print(const char* before, const wchar_t* path, const char* after)
{
    // On a console a path has its control characters escaped (the C1 ones
    // too); anywhere else it goes out as it is.
    const auto put_path = [&](bool escape, auto&& put) {
        if (escape) {
            put_escaped_units(path, true, put);
        } else {
            for (const wchar_t* c = path; *c != L'\0'; ++c) {
                put(*c);
            }
        }
    };
    return output_.print(before, path != nullptr, put_path, after,
                         [this](const wchar_t* units, std::size_t count) { return write_out(units, count); });
}

int NativeConsole::flush()
{
    return output_.flush([this](const wchar_t* units, std::size_t count) { return write_out(units, count); });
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
    if (output_.kind() != StreamKind::terminal || ::GetConsoleWindow() == nullptr) {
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
