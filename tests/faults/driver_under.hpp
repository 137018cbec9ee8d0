// The whole driver on a real file under a fault plan, for the fault tests.
#pragma once

#include <filesystem>
#include <vector>

#include "cli/driver.hpp"
#include "platform/platform.hpp"
#include "tests/faults/injector.hpp"
#include "tests/support/files.hpp"

namespace korvel::testing::faults {

struct DriverRun {
    int status = -1;
    Record record;
    Bytes after;  // the target once the run is over
};

// Writes `original` to `target`, runs the driver under `plan` with
// `arguments` as argv[1] on, and reads the target back.
inline DriverRun run_driver_under(const Plan& plan, const std::filesystem::path& target, const Bytes& original,
                                  const std::vector<std::filesystem::path>& arguments)
{
    write_file(target, original);
    const std::filesystem::path program{"korvel"};
    std::vector<const platform::PathChar*> argv{program.c_str()};
    for (const std::filesystem::path& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);

    DriverRun run;
    {
        platform::NativeFiles native;
        Injector injector(plan, native);
        run.status = run_driver(static_cast<int>(argv.size() - 1), argv.data(), injector, injector);
        run.record = injector.record();
    }
    run.after = read_file(target);
    return run;
}

}  // namespace korvel::testing::faults
