// A fault-injecting platform for tests: a layer over the file service it is
// given, which counts every call by kind and fails the Nth call of one kind
// in a chosen way, and a console that captures the messages in memory
// instead of printing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console.hpp"
#include "platform/files.hpp"

namespace korvel::testing::faults {

// `open` counts the read-write and the read-only open alike; `print` and
// `console_flush` are the console's.
enum class Call : int { find, open, length, seek, read, write, flush, close, print, console_flush };
inline constexpr std::size_t call_kinds = 10;

const char* call_name(Call call);

enum class Fault : int {
    none,
    error,         // the call fails: -1
    short_to_one,  // reads and writes: moves 1 byte of those asked for
    short_by_one,  // reads and writes: moves all but the last byte asked for
    zero_count,    // reads: an early end of file; writes: no progress
    overlong,      // reads and writes: claims one byte more than it moved
    shrink,        // length: answers truly, then the file is cut to shrink_to bytes
    phantom,       // reads: reports every byte asked for, moves none, leaves the position
    tamper,        // seeks: another program first writes tamper_bytes at tamper_offset
};

const char* fault_name(Fault fault);

// True for faults after which the pass that met them cannot succeed.
constexpr bool fault_is_failure(Fault fault)
{
    return fault == Fault::error || fault == Fault::zero_count || fault == Fault::overlong;
}

struct Plan {
    Call call = Call::read;
    Fault fault = Fault::none;
    int nth = 0;  // which call of that kind, counted from 1; 0 for none

    // For Fault::shrink: the file that the handle refers to, and its new length.
    std::filesystem::path shrink_path;
    std::uintmax_t shrink_to = 0;

    // For Fault::tamper: the file, and what is written into it where.
    std::filesystem::path tamper_path;
    std::uintmax_t tamper_offset = 0;
    std::vector<std::uint8_t> tamper_bytes;

    // What Console::is_own_window answers.
    bool own_console_window = false;

    // When nonzero, every read and write (not only the Nth) moves at most
    // this many bytes; the rest must be asked for again.
    std::size_t chunk_limit = 0;

    // Calls of all kinds after which every further call fails and the run
    // counts as a runaway: a loop that never ends shows up as this.
    long call_budget = 1'000'000;
};

// One console message, as the driver handed it over.
struct Message {
    std::string before;
    bool has_path = false;
    std::filesystem::path::string_type path;
    std::string after;

    std::string text() const { return before + after; }
};

struct Record {
    std::array<int, call_kinds> calls{};  // calls made, per kind
    bool injected = false;                 // the planned fault happened
    std::size_t messages_before_fault = 0; // console messages printed by then
    int failed_closes = 0;                 // closes that answered -1, injected or not
    bool runaway = false;
    bool shrink_failed = false;            // the file could not be cut as planned
    bool tamper_failed = false;            // the file could not be rewritten as planned

    int console_setups = 0;
    int console_flushes = 0;
    bool flushed_after_last_message = true;
    bool setup_before_first_message = true;
    int key_waits = 0;
    bool waited_after_flush = true;        // every wait for a key came after a flush
    bool printed_after_wait = false;
    std::vector<Message> messages;

    int count(Call call) const { return calls[static_cast<std::size_t>(call)]; }
};

// What an injector keeps while it serves.
struct InjectorState {
    Plan plan;
    Record record;
    platform::Files* inner = nullptr;
    long total_calls = 0;
    bool print_failed = false;  // a message was lost: the flush reports it
};

// The files of `inner` with the plan's faults, and a capturing console.
// Any number may live at once, each with its own counters.
class Injector final : public platform::Files, public platform::Console {
public:
    Injector(Plan plan, platform::Files& inner);

    const Record& record() const { return state_.record; }

    int find_ordinary_file(const platform::PathChar* path) override;
    platform::FileHandle open_read_write(const platform::PathChar* path) override;
    platform::FileHandle open_read_only(const platform::PathChar* path) override;
    platform::FileOffset file_length(platform::FileHandle file) override;
    int seek(platform::FileHandle file, platform::FileOffset offset) override;
    std::int64_t read(platform::FileHandle file, void* buffer, std::size_t size) override;
    std::int64_t write(platform::FileHandle file, const void* buffer, std::size_t size) override;
    int check_write_limit(platform::FileOffset end) override;
    int flush(platform::FileHandle file) override;
    int close(platform::FileHandle file) override;

    void setup() override;
    int print(const char* before, const platform::PathChar* path, const char* after) override;
    int flush() override;
    bool is_own_window() override;
    void wait_for_key() override;

private:
    InjectorState state_;
};

}  // namespace korvel::testing::faults
