// Process entry: makes this build's native system, hands it and the
// argument vector to the driver, and returns its status as the process's
// exit status.
#include "cli/driver.hpp"
#include "platform/platform.hpp"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    korvel::platform::NativeFiles files;
    korvel::platform::NativeConsole console;
    return korvel::run_driver(argc, argv, files, console);
}
