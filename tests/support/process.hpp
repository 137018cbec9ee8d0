// Runs a built program the way a user's shell would, for end-to-end tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvel::testing {

enum class OutputTo {
    file,      // standard output redirected to a regular file
    pipe,      // standard output is a pipe
    terminal,  // standard output is a pseudo-terminal in raw mode (POSIX only)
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

#if defined(_WIN32)

struct RunOptions {
    OutputTo output_to = OutputTo::file;
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // File only: standard output opened on this path (a device such as NUL)
    // instead of a scratch file; the output is then not read.
    std::filesystem::path output_path;
};

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const RunOptions& options);

// How a program is started when it is handed no standard handles at all
// (no inherited handles, no STARTF_USESTDHANDLES), as a service or a
// program without a console may start it.
enum class NoHandles {
    no_console,      // DETACHED_PROCESS: no console either
    hidden_console,  // CREATE_NO_WINDOW: a console of its own with no window
};

// Runs `program` that way and waits at most `timeout`. What it prints is
// not seen: the result holds the exit status only.
RunResult run_without_handles(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              NoHandles how, std::chrono::milliseconds timeout = std::chrono::seconds(30));

#else

struct RunOptions {
    OutputTo output_to = OutputTo::file;
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // Empty: the test's own working folder.
    std::filesystem::path working_directory;
    // Run as this user and group id (the test must be root to switch).
    std::optional<unsigned> user_id;
    // Terminal only: the terminal starts with its output suspended, as
    // after Ctrl-S, so the program's first write to it blocks until
    // resume_terminal() is called.
    bool terminal_suspended = false;
    // File only: standard output opened on this path (a device such as
    // /dev/full) instead of a scratch file; the output is then not read.
    std::filesystem::path output_path;
    // Pipe only: the reading end is closed before the program starts.
    bool pipe_reader_gone = false;
    // The program starts with SIGPIPE ignored, as under some shells and
    // service managers: a write to a pipe without a reader then fails.
    bool ignore_broken_pipe = false;
    // The program starts with these standard streams closed.
    bool close_input = false;
    bool close_output = false;
    bool close_errors = false;
};

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const RunOptions& options);

// A program started in the background whose output is collected as it
// runs. The destructor kills and reaps a program still running.
class Child {
public:
    Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const RunOptions& options = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int process_id() const;

    // True once the program has ended (it is reaped then).
    bool ended();

    // Reads what is available of the output so far without waiting.
    const std::string& output_so_far();

    // Waits until the program ends (or the options' timeout passes, then
    // kills it) and returns everything.
    RunResult wait();

    // Kills the program with SIGKILL now (a program that has already ended
    // keeps its own exit status) and returns everything.
    RunResult kill();

    // Lets output flow to a terminal started with terminal_suspended.
    void resume_terminal();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The write() the process is blocked in, read from /proc: its file
// descriptor and byte count; nothing while it runs or sits in another call.
struct PendingWrite {
    int fd = -1;
    std::size_t size = 0;
};
std::optional<PendingWrite> pending_write(int process_id);
bool pending_writes_visible();  // whether this system shows them at all

// Other operating-system objects and facts the end-to-end tests need.
std::size_t path_max();  // bytes of the longest path, its NUL included
bool running_as_root();
inline constexpr unsigned nobody_user_id = 65534;
void make_fifo(const std::filesystem::path& path);
void make_unix_socket(const std::filesystem::path& path);

// The [begin, end) ranges of a file that hold data, as the file system
// reports them (SEEK_DATA / SEEK_HOLE); holes read as zeros. A file system
// that keeps no holes reports the whole file.
std::vector<std::pair<std::uint64_t, std::uint64_t>> data_ranges(const std::filesystem::path& path);

#endif

}  // namespace korvel::testing
