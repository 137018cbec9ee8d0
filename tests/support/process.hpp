// Runs a built program the way a user's shell would, for end-to-end tests.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace korvel::testing {

enum class OutputTo {
    file,  // standard output redirected to a regular file
    pipe,  // standard output is a pipe
};

struct RunResult {
    int exit_status = -1;   // 0-255 when the program exited by itself
    bool exited = false;    // false when it was killed by a signal or timed out
    bool timed_out = false;
    std::string output;     // everything it wrote to standard output
    std::string errors;     // everything it wrote to standard error
};

// Runs `program` with `arguments` (argv[1] on; argv[0] is the program's
// path), standard input empty, and waits at most `timeout`.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      OutputTo output_to = OutputTo::file,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Starts `program` in the background and returns its process id; used to
// keep an executable busy. stop_program ends it and waits.
int start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments);
void stop_program(int process_id);

}  // namespace korvel::testing
