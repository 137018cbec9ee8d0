/*
 * Sits between the code under test and a real file service, failing one chosen call on purpose and
 * keeping console messages in memory. Each Injector method hands its state to a free function;
 * those that can fail first go through take_turn, which counts the call and says whether it is
 * over budget or the one the plan picks. The function then fails, distorts the call, or passes it
 * to the inner files. What happened gathers in one Record, which tests read afterwards. The plan,
 * counters and record live in one InjectorState per injector, so injectors don't disturb each
 * other's counts.
 */
#include "tests/faults/injector.hpp"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace korvel::testing::faults {
namespace {

using platform::FileHandle;
using platform::FileOffset;
using platform::PathChar;

using State = InjectorState;

struct Turn {
    bool runaway = false;  // past the budget: fail without doing anything
    bool planned = false;  // this is the call the plan picks
};

// Must run exactly once per counted call, because it advances both the count for that kind and the
// total. The enumerator's value indexes the calls array, so call_kinds has to cover every Call.
Turn take_turn(State& state, Call call)
{
    const int nth = ++state.record.calls[static_cast<std::size_t>(call)];
    // With a budget of 3, calls 1 to 3 are served and the 4th is a runaway. The flag is never
    // cleared, and as the total only grows, every later call is a runaway too.
    if (++state.total_calls > state.plan.call_budget) {
        state.record.runaway = true;
        return Turn{true, false};
    }
    // Counts start at 1, so a plan with nth 0 never matches. A planned turn only says that the
    // call was reached: a fault that the call's function doesn't handle changes nothing and leaves
    // injected false.
    return Turn{false, state.plan.fault != Fault::none && state.plan.call == call && state.plan.nth == nth};
}

void mark_injected(State& state)
{
    state.record.injected = true;
    // Taken when the fault happens, so messages from this index on were captured after it.
    state.record.messages_before_fault = state.record.messages.size();
}

// Applies to every transfer, planned or not: with a limit of 4, a request for 10 bytes becomes 4,
// and one for 3 stays 3. It never marks a fault, since a limit of this sort is not one.
std::size_t chunk(State& state, std::size_t size)
{
    const std::size_t limit = state.plan.chunk_limit;
    return limit != 0 ? std::min(size, limit) : size;
}

// Narrows a transfer for the short-count faults; marks the fault only when
// the transfer really becomes shorter than asked.
std::size_t shortened(State& state, std::size_t ask)
{
    // A transfer of one byte or none can't be shortened and still make progress, so it goes
    // through whole and injected stays false.
    if (ask <= 1) {
        return ask;
    }
    switch (state.plan.fault) {
    case Fault::short_to_one:
        mark_injected(state);
        return 1;
    case Fault::short_by_one:
        mark_injected(state);
        return ask - 1;
    default:
        return ask;
    }
}

int fault_find(State& state, const PathChar* path)
{
    const Turn turn = take_turn(state, Call::find);
    if (turn.runaway) {
        return -1;
    }
    if (turn.planned && state.plan.fault == Fault::error) {
        mark_injected(state);
        return -1;
    }
    return state.inner->find_ordinary_file(path);
}

// Both opens share this function and thus one counter: a read-only open followed by a read-write
// open are calls 1 and 2. The inner open runs only when no fault is due, so an injected failure
// leaves no handle behind to close.
template <class Open>
FileHandle faulty_open(State& state, Open inner)
{
    const Turn turn = take_turn(state, Call::open);
    if (turn.runaway) {
        return platform::no_file;
    }
    if (turn.planned && state.plan.fault == Fault::error) {
        mark_injected(state);
        return platform::no_file;
    }
    return inner();
}

FileHandle fault_open(State& state, const PathChar* path)
{
    return faulty_open(state, [&] { return state.inner->open_read_write(path); });
}

FileHandle fault_open_read_only(State& state, const PathChar* path)
{
    return faulty_open(state, [&] { return state.inner->open_read_only(path); });
}

FileOffset fault_length(State& state, FileHandle file)
{
    const Turn turn = take_turn(state, Call::length);
    if (turn.runaway) {
        return -1;
    }
    if (turn.planned && state.plan.fault == Fault::error) {
        mark_injected(state);
        return -1;
    }
    const FileOffset length = state.inner->file_length(file);
    // The length was read before the cut, so the caller goes on with a size that the file no
    // longer has.
    if (turn.planned && state.plan.fault == Fault::shrink) {
        // Another program cuts the file right after its length was taken.
        std::error_code failed;
        // The error_code overload reports failure without throwing; the record keeps it so that a
        // test can tell a failed cut from a real one.
        std::filesystem::resize_file(state.plan.shrink_path, state.plan.shrink_to, failed);
        state.record.shrink_failed = static_cast<bool>(failed);
        mark_injected(state);
    }
    return length;
}

// Another program writes into the file, through a handle of its own.
void tamper_with_file(State& state)
{
    const Plan& plan = state.plan;
    std::FILE* other = std::fopen(plan.tamper_path.string().c_str(), "r+b");
    // The mode r+b needs an existing file and doesn't truncate it, so bytes outside the tampered
    // range stay. The checks short-circuit, so nothing is written unless the open and the seek
    // worked.
    bool done = other != nullptr && std::fseek(other, static_cast<long>(plan.tamper_offset), SEEK_SET) == 0 &&
                std::fwrite(plan.tamper_bytes.data(), 1, plan.tamper_bytes.size(), other) == plan.tamper_bytes.size();
    if (other != nullptr) {
        // fclose stands first so that it runs even when an earlier step failed. It also pushes out
        // buffered bytes, which puts them in the file before the inner seek, and its failure
        // counts as a failed tamper.
        done = std::fclose(other) == 0 && done;
    }
    state.record.tamper_failed = !done;
}

int fault_seek(State& state, FileHandle file, FileOffset offset)
{
    const Turn turn = take_turn(state, Call::seek);
    if (turn.runaway) {
        return -1;
    }
    if (turn.planned && state.plan.fault == Fault::error) {
        mark_injected(state);
        return -1;
    }
    if (turn.planned && state.plan.fault == Fault::tamper) {
        tamper_with_file(state);
        mark_injected(state);
    }
    return state.inner->seek(file, offset);
}

// A read or a write: the planned fault, or the inner call, perhaps on fewer
// bytes than asked.
template <class Transfer>
std::int64_t faulty_transfer(State& state, Call call, std::size_t size, Transfer inner)
{
    const Turn turn = take_turn(state, call);
    if (turn.runaway) {
        return -1;
    }
    // The chunk limit comes before the fault, so the two combine: 10 bytes under a limit of 4 with
    // short_by_one move 3.
    std::size_t ask = chunk(state, size);
    if (turn.planned) {
        switch (state.plan.fault) {
        case Fault::error:
            mark_injected(state);
            return -1;
        case Fault::zero_count:
            mark_injected(state);
            return 0;
        // Nothing is moved and the buffer is left as it was, yet the count looks like a full
        // transfer of the chunk.
        case Fault::phantom:
            mark_injected(state);
            return static_cast<std::int64_t>(ask);
        case Fault::overlong: {
            const std::int64_t moved = inner(ask);
            mark_injected(state);
            // Built from size, not ask, so the count exceeds the request even under a chunk limit:
            // for 10 bytes limited to 4, up to 4 move and 11 is reported. A real failure of the
            // inner call is passed on as it is.
            return moved < 0 ? moved : static_cast<std::int64_t>(size) + 1;
        }
        default:
            ask = shortened(state, ask);
            break;
        }
    }
    return inner(ask);
}

std::int64_t fault_read(State& state, FileHandle file, void* buffer, std::size_t size)
{
    return faulty_transfer(state, Call::read, size, [&](std::size_t ask) { return state.inner->read(file, buffer, ask); });
}

std::int64_t fault_write(State& state, FileHandle file, const void* buffer, std::size_t size)
{
    return faulty_transfer(state, Call::write, size,
                           [&](std::size_t ask) { return state.inner->write(file, buffer, ask); });
}

int fault_flush(State& state, FileHandle file)
{
    const Turn turn = take_turn(state, Call::flush);
    if (turn.runaway) {
        return -1;
    }
    if (turn.planned && state.plan.fault == Fault::error) {
        mark_injected(state);
        return -1;
    }
    return state.inner->flush(file);
}

int fault_close(State& state, FileHandle file)
{
    const Turn turn = take_turn(state, Call::close);
    // The handle is released whatever is reported, as a close that fails
    // with EIO still releases it.
    int result = state.inner->close(file);
    if (turn.runaway) {
        result = -1;
    } else if (turn.planned && state.plan.fault == Fault::error) {
        mark_injected(state);
        result = -1;
    }
    // Counts failures of the inner close as well as injected and runaway ones.
    if (result != 0) {
        ++state.record.failed_closes;
    }
    return result;
}

void capture_setup(State& state)
{
    ++state.record.console_setups;
}

int capture_print(State& state, const char* before, const PathChar* path, const char* after)
{
    // The order flags are updated before the turn is taken, so even a print that then fails counts
    // as coming before setup or after a wait.
    Record& record = state.record;
    if (record.console_setups == 0) {
        record.setup_before_first_message = false;
    }
    if (record.key_waits > 0) {
        record.printed_after_wait = true;
    }
    const Turn turn = take_turn(state, Call::print);
    if (turn.runaway) {
        state.print_failed = true;
        return -1;
    }
    if (turn.planned && state.plan.fault == Fault::error) {
        // The text is lost, as on a full device, and the flush says so.
        mark_injected(state);
        state.print_failed = true;
        return -1;
    }
    Message message;
    // std::string can't be built from a null pointer, so a null part becomes empty; has_path keeps
    // a null path distinct from an empty one.
    message.before = before != nullptr ? before : "";
    message.has_path = path != nullptr;
    if (path != nullptr) {
        message.path = path;
    }
    message.after = after != nullptr ? after : "";
    record.messages.push_back(std::move(message));
    record.flushed_after_last_message = false;
    return 0;
}

int capture_flush(State& state)
{
    Record& record = state.record;
    // Recorded before the turn is taken, so a flush that fails still counts as a flush after the
    // last message.
    ++record.console_flushes;
    record.flushed_after_last_message = true;
    const Turn turn = take_turn(state, Call::console_flush);
    if (turn.runaway) {
        return -1;
    }
    if (turn.planned && state.plan.fault == Fault::error) {
        mark_injected(state);
        return -1;
    }
    // As a console's flush does, it reports text that an earlier print
    // lost.
    return state.print_failed ? -1 : 0;
}

bool capture_is_own_window(State& state)
{
    return state.plan.own_console_window;
}

void capture_wait_for_key(State& state)
{
    Record& record = state.record;
    ++record.key_waits;
    // The flag starts true, so a wait with no message before it passes. Once a wait comes too
    // early, waited_after_flush stays false.
    if (!record.flushed_after_last_message) {
        record.waited_after_flush = false;
    }
}

}  // namespace

// The names become parts of test names through fault_kind_name. With no default case, a compiler
// that checks switches over enums can point out a missing kind; the question mark is reached only
// by a value outside the enum.
const char* call_name(Call call)
{
    switch (call) {
    case Call::find:
        return "find";
    case Call::open:
        return "open";
    case Call::length:
        return "length";
    case Call::seek:
        return "seek";
    case Call::read:
        return "read";
    case Call::write:
        return "write";
    case Call::flush:
        return "flush";
    case Call::close:
        return "close";
    case Call::print:
        return "print";
    case Call::console_flush:
        return "console_flush";
    }
    return "?";
}

const char* fault_name(Fault fault)
{
    switch (fault) {
    case Fault::none:
        return "none";
    case Fault::error:
        return "error";
    case Fault::short_to_one:
        return "short_to_one";
    case Fault::short_by_one:
        return "short_by_one";
    case Fault::zero_count:
        return "zero_count";
    case Fault::overlong:
        return "overlong";
    case Fault::shrink:
        return "shrink";
    case Fault::phantom:
        return "phantom";
    case Fault::tamper:
        return "tamper";
    }
    return "?";
}

// Only the address of the inner files is kept, so they must outlive the injector. The plan is its
// own copy, so later changes to the caller's don't reach it.
Injector::Injector(Plan plan, platform::Files& inner)
{
    state_.plan = std::move(plan);
    state_.inner = &inner;
}

int Injector::find_ordinary_file(const PathChar* path)
{
    return fault_find(state_, path);
}

FileHandle Injector::open_read_write(const PathChar* path)
{
    return fault_open(state_, path);
}

FileHandle Injector::open_read_only(const PathChar* path)
{
    return fault_open_read_only(state_, path);
}

FileOffset Injector::file_length(FileHandle file)
{
    return fault_length(state_, file);
}

int Injector::seek(FileHandle file, FileOffset offset)
{
    return fault_seek(state_, file, offset);
}

std::int64_t Injector::read(FileHandle file, void* buffer, std::size_t size)
{
    return fault_read(state_, file, buffer, size);
}

std::int64_t Injector::write(FileHandle file, const void* buffer, std::size_t size)
{
    return fault_write(state_, file, buffer, size);
}

// Neither counted nor failed here: the limit is the one below.
int Injector::check_write_limit(FileOffset end)
{
    return state_.inner->check_write_limit(end);
}

int Injector::flush(FileHandle file)
{
    return fault_flush(state_, file);
}

int Injector::close(FileHandle file)
{
    return fault_close(state_, file);
}

void Injector::setup()
{
    capture_setup(state_);
}

int Injector::print(const char* before, const PathChar* path, const char* after)
{
    return capture_print(state_, before, path, after);
}

// The console's flush, told from the files' flush by taking no handle; each has its own Call kind
// and counter.
int Injector::flush()
{
    return capture_flush(state_);
}

bool Injector::is_own_window()
{
    return capture_is_own_window(state_);
}

void Injector::wait_for_key()
{
    capture_wait_for_key(state_);
}

}  // namespace korvel::testing::faults
