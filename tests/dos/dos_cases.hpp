// A table of korvel.exe runs on a DOS machine as the DOS tests write it:
// each case is a command and what it must print and return, run in one
// start of the machine and compared byte for byte in CR LF.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tests/cli/cli_support.hpp"
#include "tests/dos/dos_machine.hpp"

namespace korvel::testing {

struct DosCase {
    const char* what;
    DosCommand command;
    std::string expected_output;  // with line feeds; compared in CR LF (not read for an output device)
    std::string expected_status;
};

// What --check says of a table found at `offset`.
constexpr CheckVerdict verdict_at(TableResult result, std::size_t offset)
{
    return CheckVerdict{.result = result, .offset = offset};
}

// Runs every case in one start of `dos` and compares each output and status.
inline void run_and_expect(DosMachine& dos, const std::vector<DosCase>& cases)
{
    std::vector<DosCommand> commands;
    for (const DosCase& c : cases) {
        commands.push_back(c.command);
    }
    const std::vector<DosResult> results = dos.run(commands);
    ASSERT_EQ(results.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        if (cases[i].command.output_device.empty()) {
            EXPECT_EQ(results[i].output, crlf(cases[i].expected_output));
        }
        EXPECT_EQ(results[i].status, cases[i].expected_status);
    }
}

}  // namespace korvel::testing
