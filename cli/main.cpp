// Process entry: hands the argument vector to the driver and returns its
// status as the process's exit status.
#include "cli/driver.hpp"

#if defined(_WIN32)
int wmain(int argc, wchar_t** argv)
#else
int main(int argc, char** argv)
#endif
{
    return korvel::run_driver(argc, argv);
}
