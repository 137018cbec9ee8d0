/*
 * Puts a table of platform operations in place of the current one, so that code under test meets a
 * planned failure at a chosen call while its calls and console output are recorded. An Injector
 * creates the shared state and installs the table; its destructor takes the table out again before
 * freeing that state. A counted operation first takes its turn, which decides between refusing,
 * injecting the fault and going on. File operations then go on to the table found at construction,
 * while console output is kept in the record and not shown. The state is a plain global with no
 * locking, so calls must come from one thread at a time.
 */
#include "tests/faults/fault_ops.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace korvel::testing::faults {
namespace {

using platform::FileHandle;
using platform::FileOffset;
using platform::PathChar;

// total_calls runs across the kinds of call, while record.calls counts each kind apart: the first
// serves the budget, the second the plan's nth.
struct State {
    Plan plan;
    Record record;
    const platform::Ops* inner = nullptr;
    long total_calls = 0;
};

// The operations are plain function pointers, so the injector they serve
// is found here.
State* active = nullptr;

struct Turn {
    bool runaway = false;  // past the budget: fail without doing anything
    bool planned = false;  // this is the call the plan picks
};

// Counts the call before judging it, so nth starts at 1 and refused calls are counted too. With
// nth = 2 and call = read, the second read is picked however many seeks lie between.
Turn take_turn(Call call)
{
    State& state = *active;
    const int nth = ++state.record.calls[static_cast<std::size_t>(call)];
    // A budget of 5 lets five calls through and refuses the sixth. The total only grows, so later
    // counted calls are refused as well, which lets a caller stuck in a retry loop come to an end.
    // The budget is checked before the plan, so a refused call is not reported as injected.
    if (++state.total_calls > state.plan.call_budget) {
        state.record.runaway = true;
        return Turn{true, false};
    }
    return Turn{false, state.plan.fault != Fault::none && state.plan.call == call && state.plan.nth == nth};
}

// The message count is taken at the moment of the fault, so a test can tell what was printed
// before it from what came after.
void mark_injected()
{
    active->record.injected = true;
    active->record.messages_before_fault = active->record.messages.size();
}

// A limit of 0 means no limit. Unlike a planned fault, the limit holds for each read and write and
// is not marked as injected.
std::size_t chunk(std::size_t size)
{
    const std::size_t limit = active->plan.chunk_limit;
    return limit != 0 ? std::min(size, limit) : size;
}

// Narrows a transfer for the short-count faults; marks the fault only when
// the transfer really becomes shorter than asked.
std::size_t shortened(std::size_t ask)
{
    // One byte or none cannot be made shorter without turning into a zero count, which is a fault
    // of its own. The call goes through unmarked, and record.injected stays false.
    if (ask <= 1) {
        return ask;
    }
    switch (active->plan.fault) {
    case Fault::short_to_one:
        mark_injected();
        return 1;
    case Fault::short_by_one:
        mark_injected();
        return ask - 1;
    default:
        return ask;
    }
}

int fault_find(const PathChar* path)
{
    const Turn turn = take_turn(Call::find);
    if (turn.runaway) {
        return -1;
    }
    if (turn.planned && active->plan.fault == Fault::error) {
        mark_injected();
        return -1;
    }
    return active->inner->find_ordinary_file(path);
}

// Both ways of opening share the one count for open, so nth runs over them together. On a failure
// inner is not called, and no handle is left for anyone to close.
template <class Open>
FileHandle faulty_open(Open inner)
{
    const Turn turn = take_turn(Call::open);
    if (turn.runaway) {
        return platform::no_file;
    }
    if (turn.planned && active->plan.fault == Fault::error) {
        mark_injected();
        return platform::no_file;
    }
    return inner();
}

FileHandle fault_open(const PathChar* path)
{
    return faulty_open([&] { return active->inner->open_read_write(path); });
}

FileHandle fault_open_read_only(const PathChar* path)
{
    return faulty_open([&] { return active->inner->open_read_only(path); });
}

FileOffset fault_length(FileHandle file)
{
    const Turn turn = take_turn(Call::length);
    if (turn.runaway) {
        return -1;
    }
    if (turn.planned && active->plan.fault == Fault::error) {
        mark_injected();
        return -1;
    }
    // Measured before the cut, so the caller works with a stale length: for a file of 70000 bytes
    // and shrink_to = 100 it is told 70000 while 100 remain.
    const FileOffset length = active->inner->file_length(file);
    if (turn.planned && active->plan.fault == Fault::shrink) {
        // Another program cuts the file right after its length was taken.
        std::error_code failed;
        std::filesystem::resize_file(active->plan.shrink_path, active->plan.shrink_to, failed);
        active->record.shrink_failed = static_cast<bool>(failed);
        mark_injected();
    }
    return length;
}

// Another program writes into the file, through a handle of its own.
void tamper_with_file()
{
    const Plan& plan = active->plan;
    std::FILE* other = std::fopen(plan.tamper_path.string().c_str(), "r+b");
    bool done = other != nullptr && std::fseek(other, static_cast<long>(plan.tamper_offset), SEEK_SET) == 0 &&
                std::fwrite(plan.tamper_bytes.data(), 1, plan.tamper_bytes.size(), other) == plan.tamper_bytes.size();
    if (other != nullptr) {
        // The close stands first in the condition so that it runs even after a failed seek or
        // write. It also pushes out the buffered bytes, so they are in the file before the
        // caller's seek goes on.
        done = std::fclose(other) == 0 && done;
    }
    active->record.tamper_failed = !done;
}

int fault_seek(FileHandle file, FileOffset offset)
{
    const Turn turn = take_turn(Call::seek);
    if (turn.runaway) {
        return -1;
    }
    if (turn.planned && active->plan.fault == Fault::error) {
        mark_injected();
        return -1;
    }
    if (turn.planned && active->plan.fault == Fault::tamper) {
        tamper_with_file();
        mark_injected();
    }
    return active->inner->seek(file, offset);
}

// A read or a write: the planned fault, or the inner call, perhaps on fewer
// bytes than asked.
template <class Transfer>
std::int64_t faulty_transfer(Call call, std::size_t size, Transfer inner)
{
    const Turn turn = take_turn(call);
    if (turn.runaway) {
        return -1;
    }
    // The chunk limit comes before the fault, so the short counts work on the limited size: 100
    // bytes asked with a limit of 8 become 7 under short_by_one.
    std::size_t ask = chunk(size);
    if (turn.planned) {
        switch (active->plan.fault) {
        case Fault::error:
            mark_injected();
            return -1;
        case Fault::zero_count:
            mark_injected();
            return 0;
        // Reports a full transfer although nothing moved: a read leaves the buffer as it was, a
        // write leaves the file as it was.
        case Fault::phantom:
            mark_injected();
            return static_cast<std::int64_t>(ask);
        case Fault::overlong: {
            const std::int64_t moved = inner(ask);
            mark_injected();
            // The count is one more than the caller asked for, not one more than was moved: a
            // request for 8 bytes returns 9. A real error from the inner call is passed on
            // unchanged.
            return moved < 0 ? moved : static_cast<std::int64_t>(size) + 1;
        }
        default:
            ask = shortened(ask);
            break;
        }
    }
    return inner(ask);
}

std::int64_t fault_read(FileHandle file, void* buffer, std::size_t size)
{
    return faulty_transfer(Call::read, size, [&](std::size_t ask) { return active->inner->read(file, buffer, ask); });
}

std::int64_t fault_write(FileHandle file, const void* buffer, std::size_t size)
{
    return faulty_transfer(Call::write, size,
                           [&](std::size_t ask) { return active->inner->write(file, buffer, ask); });
}

int fault_flush(FileHandle file)
{
    const Turn turn = take_turn(Call::flush);
    if (turn.runaway) {
        return -1;
    }
    if (turn.planned && active->plan.fault == Fault::error) {
        mark_injected();
        return -1;
    }
    return active->inner->flush(file);
}

int fault_close(FileHandle file)
{
    const Turn turn = take_turn(Call::close);
    // The handle is released whatever is reported, as a close that fails
    // with EIO still releases it.
    int result = active->inner->close(file);
    if (turn.runaway) {
        result = -1;
    } else if (turn.planned && active->plan.fault == Fault::error) {
        mark_injected();
        result = -1;
    }
    // Counts real failures of the inner close along with injected and refused ones.
    if (result != 0) {
        ++active->record.failed_closes;
    }
    return result;
}

void capture_setup()
{
    ++active->record.console_setups;
}

int capture_print(const char* before, const PathChar* path, const char* after)
{
    Record& record = active->record;
    // The order checks come before the turn, so a print that then fails is still held against
    // them.
    if (record.console_setups == 0) {
        record.setup_before_first_message = false;
    }
    if (record.key_waits > 0) {
        record.printed_after_wait = true;
    }
    const Turn turn = take_turn(Call::print);
    if (turn.runaway) {
        return -1;
    }
    if (turn.planned && active->plan.fault == Fault::error) {
        // The text is lost, as on a full device.
        mark_injected();
        return -1;
    }
    Message message;
    message.before = before != nullptr ? before : "";
    message.has_path = path != nullptr;
    if (path != nullptr) {
        message.path = path;
    }
    message.after = after != nullptr ? after : "";
    record.messages.push_back(std::move(message));
    // Reached only when a message was kept; a lost one leaves nothing to flush.
    record.flushed_after_last_message = false;
    return 0;
}

int capture_flush()
{
    Record& record = active->record;
    ++record.console_flushes;
    // Set before the turn, so a flush that fails still counts as made.
    record.flushed_after_last_message = true;
    const Turn turn = take_turn(Call::console_flush);
    if (turn.runaway) {
        return -1;
    }
    if (turn.planned && active->plan.fault == Fault::error) {
        mark_injected();
        return -1;
    }
    return 0;
}

bool capture_is_own_window()
{
    return active->plan.own_console_window;
}

// Returns at once, so a run does not stop for a key; only the order of flush and wait is noted.
void capture_wait_for_key()
{
    Record& record = active->record;
    ++record.key_waits;
    if (!record.flushed_after_last_message) {
        record.waited_after_flush = false;
    }
}

// Neither counted nor failed here: the limit and the memory are the
// native ones.
int pass_check_write_limit(FileOffset end)
{
    return active->inner->check_write_limit(end);
}

void* pass_obtain_memory(std::size_t size)
{
    return active->inner->obtain_memory(size);
}

void pass_release_memory(void* memory)
{
    active->inner->release_memory(memory);
}

// Designated initializers must follow the order in which Ops declares its members, and a member
// left out would be a null pointer.
constexpr platform::Ops fault_ops{
    .find_ordinary_file = fault_find,
    .open_read_write = fault_open,
    .open_read_only = fault_open_read_only,
    .file_length = fault_length,
    .seek = fault_seek,
    .read = fault_read,
    .write = fault_write,
    .check_write_limit = pass_check_write_limit,
    .flush = fault_flush,
    .close = fault_close,
    .obtain_memory = pass_obtain_memory,
    .release_memory = pass_release_memory,
    .console_setup = capture_setup,
    .console_print = capture_print,
    .console_flush = capture_flush,
    .console_is_own_window = capture_is_own_window,
    .wait_for_key = capture_wait_for_key,
};

}  // namespace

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
    // Reached only by a value outside the enumeration. Without a default label, compilers can warn
    // when a new enumerator has no name here.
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

Injector::Injector(Plan plan)
{
    if (active != nullptr) {
        std::abort();  // two injectors at once would share one set of counters
    }
    auto* state = new State;
    state->plan = std::move(plan);
    state->inner = &platform::ops();
    // Set before the table is installed, because the operations use active without checking it.
    active = state;
    previous_ = platform::install_ops(&fault_ops);
}

Injector::~Injector()
{
    // The table is taken out while the state still exists, so no operation can be reached through
    // it after the delete.
    platform::install_ops(previous_ == &platform::native_ops() ? nullptr : previous_);
    delete active;
    active = nullptr;
}

// The reference is into the shared state and dies with the injector, so a record needed later must
// be copied first.
const Record& Injector::record() const
{
    return active->record;
}

}  // namespace korvel::testing::faults
