// Windows process runner for end-to-end tests: CreateProcessW, standard
// output to a file, a device or an anonymous pipe, standard input from NUL;
// or no standard handles at all.
//
// Arguments arrive as UTF-8 and reach the program as UTF-16, so a test can
// hand korvel a path with any letters. Output is returned byte for byte:
// no line-end translation, so tests see the CR LF that korvel wrote.
#include "tests/support/process.hpp"

#include "platform/windows_api.hpp"

#include <fstream>
#include <stdexcept>

#include "tests/support/files.hpp"

namespace korvel::testing {
namespace {

std::wstring widen(const std::string& utf8)
{
    if (utf8.empty()) {
        return {};
    }
    const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) {
        throw std::runtime_error("argument is not UTF-8: " + utf8);
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          wide.data(), size);
    return wide;
}

// Quotes one argument so that the C runtime's command-line parser gives it
// back unchanged: backslashes double only before a quote.
void append_quoted(std::wstring& command_line, const std::wstring& argument)
{
    if (!command_line.empty()) {
        command_line += L' ';
    }
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        command_line += argument;
        return;
    }
    command_line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            command_line.append(2 * backslashes + 1, L'\\');
        } else {
            command_line.append(backslashes, L'\\');
        }
        backslashes = 0;
        command_line += c;
    }
    command_line.append(2 * backslashes, L'\\');
    command_line += L'"';
}

std::wstring make_command_line(const std::wstring& program, const std::vector<std::string>& arguments)
{
    std::wstring command_line;
    append_quoted(command_line, program);
    for (const auto& argument : arguments) {
        append_quoted(command_line, widen(argument));
    }
    return command_line;
}

// An absolute Windows path: "/tmp/x" becomes "Z:\tmp\x" on the current
// drive, which is how a build tree's paths look to a program under Wine.
std::wstring program_path(const std::filesystem::path& program)
{
    return std::filesystem::absolute(program).make_preferred().wstring();
}

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return h_; }
    HANDLE* out() { reset(); return &h_; }
    void take(HANDLE h) { reset(); h_ = h; }
    void reset()
    {
        if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h_);
        }
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

HANDLE open_inheritable(const std::filesystem::path& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE h = ::CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                   disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + path.string());
    }
    return h;
}

void drain(HANDLE pipe, std::string& into)
{
    DWORD available = 0;
    while (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) != 0 && available > 0) {
        char chunk[4096];
        DWORD got = 0;
        if (::ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) == 0 || got == 0) {
            return;
        }
        into.append(chunk, got);
    }
}

// Waits for the process at most `timeout`, then ends it; false if it had
// to be ended.
bool wait_or_end(HANDLE process, std::chrono::milliseconds timeout)
{
    if (::WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0) {
        return true;
    }
    ::TerminateProcess(process, 255);
    ::WaitForSingleObject(process, INFINITE);
    return false;
}

void set_exit_status(HANDLE process, RunResult& result)
{
    DWORD code = 0;
    result.exited = !result.timed_out && ::GetExitCodeProcess(process, &code) != 0;
    // The parent sees the low 8 bits of the status, as on POSIX.
    result.exit_status = result.exited ? static_cast<int>(code & 0xFFu) : -1;
}

// CreateProcessW, tried a few times: under Wine on a busy machine a start
// has failed once while the same program started fine right after. When it
// keeps failing, the last error goes into the message.
void start_process(const std::wstring& application, std::wstring& command_line, BOOL inherit, DWORD flags,
                   STARTUPINFOW& startup, PROCESS_INFORMATION& process, const std::filesystem::path& program)
{
    DWORD error = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, inherit, flags, nullptr,
                             nullptr, &startup, &process) != 0) {
            return;
        }
        error = ::GetLastError();
        ::Sleep(250);
    }
    throw std::runtime_error("CreateProcessW failed for " + program.string() + ": error " + std::to_string(error));
}

}  // namespace

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      OutputTo output_to, std::chrono::milliseconds timeout)
{
    RunOptions options;
    options.output_to = output_to;
    options.timeout = timeout;
    return run_program(program, arguments, options);
}

RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const RunOptions& options)
{
    const OutputTo output_to = options.output_to;
    if (output_to != OutputTo::file && output_to != OutputTo::pipe) {
        throw std::invalid_argument("standard output to a terminal is not offered on Windows");
    }
    if (output_to != OutputTo::file && !options.output_path.empty()) {
        throw std::invalid_argument("an output path is for output to a file");
    }
    TempDir scratch;
    const auto out_path = options.output_path.empty() ? scratch / "stdout" : options.output_path;
    const auto err_path = scratch / "stderr";

    Handle input(open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING));
    Handle errors(open_inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS));
    Handle output;
    Handle pipe_read;
    if (output_to == OutputTo::pipe) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (::CreatePipe(pipe_read.out(), output.out(), &inherit, 0) == 0) {
            throw std::runtime_error("CreatePipe failed");
        }
        // Only the writing end goes to the child.
        ::SetHandleInformation(pipe_read.get(), HANDLE_FLAG_INHERIT, 0);
    } else if (!options.output_path.empty()) {
        output.take(open_inheritable(out_path, GENERIC_WRITE, OPEN_EXISTING));
    } else {
        output.take(open_inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS));
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = errors.get();

    const std::wstring application = program_path(program);
    std::wstring command_line = make_command_line(application, arguments);
    PROCESS_INFORMATION process{};
    start_process(application, command_line, TRUE, CREATE_NO_WINDOW, startup, process, program);
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);
    // The child holds its own copies; ours would keep the pipe open.
    output.reset();
    errors.reset();
    input.reset();

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    for (;;) {
        if (output_to == OutputTo::pipe) {
            drain(pipe_read.get(), result.output);
        }
        if (::WaitForSingleObject(process_handle.get(), 2) == WAIT_OBJECT_0) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::TerminateProcess(process_handle.get(), 255);
            ::WaitForSingleObject(process_handle.get(), INFINITE);
            result.timed_out = true;
            break;
        }
    }
    if (output_to == OutputTo::pipe) {
        // The child has ended; read to the end of the pipe.
        char chunk[4096];
        DWORD got = 0;
        while (::ReadFile(pipe_read.get(), chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
            result.output.append(chunk, got);
        }
    } else if (options.output_path.empty()) {
        result.output = slurp(out_path);
    }
    result.errors = slurp(err_path);
    set_exit_status(process_handle.get(), result);
    return result;
}

RunResult run_without_handles(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              NoHandles how, std::chrono::milliseconds timeout)
{
    const std::wstring application = program_path(program);
    std::wstring command_line = make_command_line(application, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const DWORD flags = how == NoHandles::no_console ? DETACHED_PROCESS : CREATE_NO_WINDOW;
    PROCESS_INFORMATION process{};
    start_process(application, command_line, FALSE, flags, startup, process, program);
    Handle process_handle(process.hProcess);
    Handle thread_handle(process.hThread);

    RunResult result;
    result.timed_out = !wait_or_end(process_handle.get(), timeout);
    set_exit_status(process_handle.get(), result);
    return result;
}

int start_program(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    const std::wstring application = program_path(program);
    std::wstring command_line = make_command_line(application, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    start_process(application, command_line, FALSE, CREATE_NO_WINDOW, startup, process, program);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return static_cast<int>(process.dwProcessId);
}

void stop_program(int process_id)
{
    const HANDLE process =
        ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(process_id));
    if (process == nullptr) {
        return;
    }
    ::TerminateProcess(process, 255);
    ::WaitForSingleObject(process, INFINITE);
    ::CloseHandle(process);
}

}  // namespace korvel::testing
