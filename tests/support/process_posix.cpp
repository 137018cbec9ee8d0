/*
 * Starts programs with fork and execve, collects what they print and how they end, and offers a
 * few Linux probes for files and blocked writes. Child's constructor prepares the standard
 * streams, forks, and returns only once execve has succeeded or throws with the reason. After
 * that, wait() and kill() both reap the process and build the result in State::finish(), while
 * ended() and output_so_far() look without blocking. State holds the process id, the reading end
 * and the reaped flag that keeps a process from being waited for twice. The run_program overloads
 * are a Child followed by wait(); start_program and stop_program work on a bare process id
 * instead.
 */
#include "tests/support/process.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tests/support/files.hpp"

extern char** environ;

namespace korvel::testing {
namespace {

// Reads in binary and through stream-buffer iterators, so whitespace and line ends stay as
// written. A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The returned pointers borrow from program_string and from the strings in arguments, so both must
// stay alive and unchanged until the program has been started.
std::vector<char*> make_argv(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             std::string& program_string)
{
    program_string = program.string();
    std::vector<char*> argv;
    argv.push_back(program_string.data());
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    return argv;
}

// Takes its reason from errno, so call it right after the call that failed, before anything else
// can overwrite errno.
[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Resets the caller's variable to -1, which makes a second close harmless and lets a negative
// descriptor mean "none" throughout this code.
void close_quietly(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// A pseudo-terminal whose slave passes bytes unchanged (no CR added before
// LF), so what the program wrote can be compared byte for byte.
void open_raw_terminal(int& master, int& slave)
{
    // O_NOCTTY, here and on the slave, keeps the terminal from becoming the test process's own
    // controlling terminal.
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::fcntl(master, F_SETFD, FD_CLOEXEC) != 0 || ::grantpt(master) != 0 ||
        ::unlockpt(master) != 0) {
        fail("posix_openpt");
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        fail("ptsname_r");
    }
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (slave < 0 || ::tcgetattr(slave, &settings) != 0) {
        fail("open terminal");
    }
    ::cfmakeraw(&settings);
    if (::tcsetattr(slave, TCSANOW, &settings) != 0) {
        fail("tcsetattr");
    }
}

}  // namespace

struct Child::State {
    OutputTo output_to = OutputTo::file;
    // Only wait() acts on this; a Child that is merely polled can run past it.
    std::chrono::steady_clock::time_point deadline;
    std::unique_ptr<TempDir> scratch;
    pid_t pid = -1;
    int read_fd = -1;         // pipe read end or terminal master
    int terminal_slave = -1;  // held only while the terminal is suspended
    bool reaped = false;
    bool timed_out = false;
    // The raw waitpid status, meaningful only once reaped is true.
    int status = 0;
    std::string output;

    // Before the constructor makes read_fd non-blocking, a read here could hang. Does nothing when
    // output goes to a file, since read_fd is then -1.
    void drain()
    {
        while (read_fd >= 0) {
            char chunk[4096];
            const ssize_t got = ::read(read_fd, chunk, sizeof chunk);
            if (got > 0) {
                output.append(chunk, static_cast<std::size_t>(got));
            } else if (got < 0 && errno == EINTR) {
                continue;
            } else if (got < 0 && errno == EAGAIN) {
                return;
            } else {
                // End of the pipe, or EIO once no one holds the terminal.
                close_quietly(read_fd);
            }
        }
    }

    // Once reaped, the system may give the same process id to another process, so the flag is
    // checked before waitpid is called again.
    bool try_reap()
    {
        if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
            reaped = true;
        }
        return reaped;
    }

    void reap_blocking()
    {
        while (!reaped) {
            if (::waitpid(pid, &status, 0) == pid) {
                reaped = true;
            } else if (errno != EINTR) {
                fail("waitpid");
            }
        }
    }

    // Call only after the process has been reaped: status is decoded here, and the reading loop
    // counts on the program being gone.
    RunResult finish()
    {
        // A slave still held here would keep the terminal open, and the master would not report
        // its end.
        close_quietly(terminal_slave);
        // The program has ended, so the write end is closed: read what is
        // left up to the end, allowing the terminal a moment to deliver.
        for (int round = 0; read_fd >= 0 && round < 500; ++round) {
            drain();
            if (read_fd >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        // The loop gives up after 500 rounds of 2 ms, about one second, for instance when a
        // process the program left behind still holds the write end. Whatever has arrived by then
        // is the output.
        close_quietly(read_fd);
        RunResult result;
        // With output_path set, nothing creates the scratch "stdout", so the output comes back
        // empty.
        result.output = output_to == OutputTo::file ? slurp(scratch->path() / "stdout") : output;
        result.errors = slurp(scratch->path() / "stderr");
        result.timed_out = timed_out;
        // A program that calls exit(3) gives exited true and status 3; one ended by SIGKILL gives
        // exited false and -1. A timeout counts as not exited whatever the status says.
        result.exited = !timed_out && WIFEXITED(status);
        result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
        return result;
    }
};

Child::Child(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const RunOptions& options)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.output_to = options.output_to;
    s.deadline = std::chrono::steady_clock::now() + options.timeout;
    s.scratch = std::make_unique<TempDir>();
    const std::string out_path = (s.scratch->path() / "stdout").string();
    const std::string err_path = (s.scratch->path() / "stderr").string();

    // Everything the child needs is opened here, close-on-exec, so that
    // programs running side by side never inherit each other's ends.
    int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Opened before the fork and so before any switch of user: the program can write to these
    // files even if its new user could not open them.
    int errors = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int output = -1;
    if (input < 0 || errors < 0) {
        fail("open");
    }
    switch (options.output_to) {
    case OutputTo::file: {
        const std::string path = options.output_path.empty() ? out_path : options.output_path.string();
        output = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (output < 0) {
            fail("open " + path);
        }
        break;
    }
    case OutputTo::pipe: {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            fail("pipe2");
        }
        s.read_fd = ends[0];
        output = ends[1];
        if (options.pipe_reader_gone) {
            // Leaves read_fd at -1, so later drains are no-ops and the collected output stays
            // empty.
            close_quietly(s.read_fd);
        }
        break;
    }
    case OutputTo::terminal:
        open_raw_terminal(s.read_fd, output);
        // Suspended before the fork, so that even the program's first write finds the terminal
        // stopped.
        if (options.terminal_suspended && ::tcflow(output, TCOOFF) != 0) {
            fail("tcflow");
        }
        break;
    }

    // Both ends are close-on-exec: a successful execve closes the child's writing end and the
    // parent reads end-of-file, while a failure sends the errno value first.
    int report[2] = {-1, -1};  // carries errno from a child that failed to start
    if (::pipe2(report, O_CLOEXEC) != 0) {
        fail("pipe2");
    }

    // Strings and argv are built before the fork because allocating memory is not
    // async-signal-safe, and the child of a threaded process may not do it.
    std::string program_string;
    std::vector<char*> argv = make_argv(program, arguments, program_string);
    const std::string directory = options.working_directory.string();
    const bool switch_user = options.user_id.has_value();
    const auto user = static_cast<uid_t>(options.user_id.value_or(0));

    s.pid = ::fork();
    if (s.pid < 0) {
        fail("fork");
    }
    if (s.pid == 0) {
        // Only async-signal-safe calls from here to execve.
        bool ready = ::dup2(input, 0) == 0 && ::dup2(output, 1) == 1 && ::dup2(errors, 2) == 2;
        ready = ready && (!options.close_input || ::close(0) == 0);
        ready = ready && (!options.close_output || ::close(1) == 0);
        ready = ready && (!options.close_errors || ::close(2) == 0);
        if (options.ignore_broken_pipe) {
            struct sigaction ignore {};
            // An ignored signal stays ignored across execve, whereas a handler function would be
            // reset to the default.
            ignore.sa_handler = SIG_IGN;
            ready = ready && ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
        }
        // Comes before execve, so a relative program path is looked up from this directory, not
        // from the test's own.
        ready = ready && (directory.empty() || ::chdir(directory.c_str()) == 0);
        // The order matters: setuid gives up root, and without root the groups could no longer be
        // changed.
        ready = ready && (!switch_user || (::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 &&
                                           ::setuid(user) == 0));
        if (ready) {
            ::execve(program_string.c_str(), argv.data(), environ);
        }
        const int error = errno;
        [[maybe_unused]] const ssize_t ignored = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }

    // The parent must drop its own writing end, or the read below would never see end-of-file
    // after a successful start.
    close_quietly(report[1]);
    close_quietly(input);
    close_quietly(errors);
    if (options.output_to == OutputTo::terminal && options.terminal_suspended) {
        s.terminal_slave = output;  // needed to resume; closed then
    } else {
        // Likewise, a write end kept here would stop the pipe from ever reporting its end.
        close_quietly(output);
    }

    int child_error = 0;
    ssize_t got = -1;
    do {
        got = ::read(report[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    close_quietly(report[0]);
    if (got > 0) {
        // The destructor does not run when a constructor throws, so the failed child has to be
        // reaped here or it would stay a zombie.
        s.reap_blocking();
        errno = child_error;
        fail("cannot start " + program_string);
    }
    // Set only on the parent's reading side, so the program's own writes still block as usual when
    // the pipe is full.
    if (s.read_fd >= 0) {
        ::fcntl(s.read_fd, F_SETFL, ::fcntl(s.read_fd, F_GETFL) | O_NONBLOCK);
    }
}

Child::~Child()
{
    if (state_ && !state_->reaped) {
        ::kill(state_->pid, SIGKILL);
        int status = 0;
        ::waitpid(state_->pid, &status, 0);
    }
    if (state_) {
        close_quietly(state_->read_fd);
        close_quietly(state_->terminal_slave);
    }
}

int Child::process_id() const
{
    return state_->pid;
}

bool Child::ended()
{
    return state_->try_reap();
}

// The reference is to the buffer inside State, so later calls change what it shows. For a file the
// whole text is read again each time; otherwise new bytes are appended.
const std::string& Child::output_so_far()
{
    if (state_->output_to == OutputTo::file) {
        state_->output = slurp(state_->scratch->path() / "stdout");
    } else {
        state_->drain();
    }
    return state_->output;
}

RunResult Child::wait()
{
    State& s = *state_;
    for (;;) {
        // Draining on each round keeps a program that prints more than the pipe holds from
        // blocking forever. Reaping comes before the deadline check, so a program that has already
        // ended is not reported as timed out.
        s.drain();
        if (s.try_reap()) {
            break;
        }
        if (std::chrono::steady_clock::now() > s.deadline) {
            ::kill(s.pid, SIGKILL);
            s.reap_blocking();
            s.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return s.finish();
}

RunResult Child::kill()
{
    State& s = *state_;
    // Reaping first preserves the program's own exit status and avoids signalling a process id
    // that may no longer be its own.
    if (!s.try_reap()) {
        ::kill(s.pid, SIGKILL);
        s.reap_blocking();
    }
    return s.finish();
}

void Child::resume_terminal()
{
    State& s = *state_;
    // A second call, or one on a terminal that was not suspended, finds -1 and does nothing.
    if (s.terminal_slave >= 0 && ::tcflow(s.terminal_slave, TCOON) != 0) {
        fail("tcflow");
    }
    close_quietly(s.terminal_slave);
}

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const RunOptions& options)
{
    Child child(program, arguments, options);
    return child.wait();
}

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      OutputTo output_to, std::chrono::milliseconds timeout)
{
    RunOptions options;
    options.output_to = output_to;
    options.timeout = timeout;
    return run_program(program, arguments, options);
}

int start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    std::string program_string;
    std::vector<char*> argv = make_argv(program, arguments, program_string);
    pid_t pid = -1;
    // No file actions are given, so the program shares the test's standard streams. posix_spawn
    // returns its error instead of setting errno, which is why fail() is not used.
    if (::posix_spawn(&pid, program_string.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("posix_spawn failed for " + program_string);
    }
    return pid;
}

// Also reaps the process, so call it once for each id from start_program; until then the id cannot
// be reused.
void stop_program(int process_id)
{
    ::kill(process_id, SIGKILL);
    int status = 0;
    ::waitpid(process_id, &status, 0);
}

std::optional<PendingWrite> pending_write(int process_id)
{
    // "<number> <arg0> ... <arg5> <sp> <pc>" while in a system call,
    // "running" otherwise.
    std::ifstream in("/proc/" + std::to_string(process_id) + "/syscall");
    std::string number;
    std::string fd;
    std::string buffer;
    std::string size;
    // "running" has no second word, so the extraction fails and nothing is returned. On x86-64,
    // where write is call 1, "1 0x1 0x7f... 0x1000" gives descriptor 1 and size 4096; base 0 lets
    // the conversions accept the 0x prefix.
    if (!(in >> number >> fd >> buffer >> size) || number != std::to_string(SYS_write)) {
        return std::nullopt;
    }
    PendingWrite write;
    write.fd = static_cast<int>(std::strtoll(fd.c_str(), nullptr, 0));
    write.size = static_cast<std::size_t>(std::strtoull(size.c_str(), nullptr, 0));
    return write;
}

bool pending_writes_visible()
{
    std::ifstream in("/proc/self/syscall");
    std::string number;
    return static_cast<bool>(in >> number);
}

std::size_t path_max()
{
    return PATH_MAX;
}

bool running_as_root()
{
    return ::geteuid() == 0;
}

void make_fifo(const std::filesystem::path& path)
{
    if (::mkfifo(path.c_str(), 0644) != 0) {
        fail("mkfifo " + path.string());
    }
}

void make_unix_socket(const std::filesystem::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = path.string();
    // The path needs room for its closing NUL, so a name exactly as long as sun_path is refused
    // too.
    if (name.size() >= sizeof address.sun_path) {
        throw std::runtime_error("socket path too long: " + name);
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail("bind " + name);
    }
    close_quietly(fd);  // the socket's name stays in the folder
}

// For data in bytes 0-4096 and 8192-12288 with a hole between, the seeks give 0 and 4096, then
// 8192 and 12288, since the end of a file counts as a hole. The next SEEK_DATA finds nothing and
// ends the loop. An empty file gives no ranges.
std::vector<std::pair<std::uint64_t, std::uint64_t>> data_ranges(const std::filesystem::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        fail("open " + path.string());
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    off_t at = 0;
    for (;;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno == EINVAL && ranges.empty() && info.st_size > 0) {
                ranges.emplace_back(0, static_cast<std::uint64_t>(info.st_size));  // no hole support
            }
            break;
        }
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole < 0) {
            close_quietly(fd);
            fail("lseek SEEK_HOLE " + path.string());
        }
        ranges.emplace_back(static_cast<std::uint64_t>(data), static_cast<std::uint64_t>(hole));
        at = hole;
    }
    close_quietly(fd);
    return ranges;
}

}  // namespace korvel::testing
