// Test helper: writes how this process was started (its standard handles,
// its console, and whether that console has a window) into the file named
// by its one argument, so a test can show that a way of starting a program
// really gives what the test relies on.
#include "platform/windows_api.hpp"

#include <cstdio>

namespace {

const char* kind(DWORD which)
{
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return "none";
    }
    DWORD mode = 0;
    return ::GetConsoleMode(handle, &mode) != 0 ? "console" : "other";
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        return 2;
    }
    DWORD processes[4] = {};
    const DWORD attached = ::GetConsoleProcessList(processes, 4);
    std::FILE* const report = ::_wfopen(argv[1], L"wb");
    if (report == nullptr) {
        return 3;
    }
    const int printed = std::fprintf(report, "output=%s input=%s errors=%s console_processes=%lu window=%s\n",
                                     kind(STD_OUTPUT_HANDLE), kind(STD_INPUT_HANDLE), kind(STD_ERROR_HANDLE),
                                     attached, ::GetConsoleWindow() != nullptr ? "yes" : "no");
    return std::fclose(report) == 0 && printed > 0 ? 0 : 4;
}
