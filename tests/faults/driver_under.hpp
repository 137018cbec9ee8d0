// The whole driver on a real file under a fault plan, for the fault tests.
#pragma once

#include <filesystem>
#include <string>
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
// `arguments` as argv[1] on, and reads the target back. The injector lies
// over `below` when one is given (a test's own layer over the native
// files), over the native files otherwise.
inline DriverRun run_driver_under(const Plan& plan, const std::filesystem::path& target, const Bytes& original,
                                  const std::vector<std::filesystem::path>& arguments,
                                  platform::Files* below = nullptr)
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
        Injector injector(plan, below != nullptr ? *below : native);
        run.status = run_driver(static_cast<int>(argv.size() - 1), argv.data(), injector, injector);
        run.record = injector.record();
    }
    run.after = read_file(target);
    return run;
}

// Everything the run printed, in order, as one text.
inline std::string printed(const Record& record)
{
    std::string output;
    for (const Message& message : record.messages) {
        output += message.before + std::filesystem::path(message.path).string() + message.after;
    }
    return output;
}

}  // namespace korvel::testing::faults
