#include "tests/support/process.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/files.hpp"

extern char** environ;

namespace korvel::testing {
namespace {

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

}  // namespace

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      OutputTo output_to, std::chrono::milliseconds timeout)
{
    TempDir scratch;
    const auto out_path = scratch / "stdout";
    const auto err_path = scratch / "stderr";

    int pipe_fds[2] = {-1, -1};
    if (output_to == OutputTo::pipe && ::pipe(pipe_fds) != 0) {
        throw std::runtime_error("pipe failed");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output_to == OutputTo::pipe) {
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::string program_string;
    std::vector<char*> argv = make_argv(program, arguments, program_string);
    pid_t pid = -1;
    const int spawn_error = ::posix_spawn(&pid, program_string.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawn_error != 0) {
        throw std::runtime_error("posix_spawn failed for " + program_string);
    }

    RunResult result;
    if (output_to == OutputTo::pipe) {
        ::close(pipe_fds[1]);
        ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
        if (output_to == OutputTo::pipe) {
            char chunk[4096];
            ssize_t got = 0;
            while ((got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) {
                result.output.append(chunk, static_cast<std::size_t>(got));
            }
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            result.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (output_to == OutputTo::pipe) {
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0) {
            result.output.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(pipe_fds[0]);
    } else {
        result.output = slurp(out_path);
    }
    result.errors = slurp(err_path);
    result.exited = !result.timed_out && WIFEXITED(status);
    result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
    return result;
}

int start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    std::string program_string;
    std::vector<char*> argv = make_argv(program, arguments, program_string);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program_string.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("posix_spawn failed for " + program_string);
    }
    return pid;
}

void stop_program(int process_id)
{
    ::kill(process_id, SIGKILL);
    int status = 0;
    ::waitpid(process_id, &status, 0);
}

}  // namespace korvel::testing
