// A file layer that counts what passes through it: the bytes read, and the
// reads, seeks and length queries made.
#pragma once

#include <cstdint>

#include "platform/files.hpp"

namespace korvel::testing {

// Forwards each call with its arguments unchanged and returns what the layer below returns, so
// code under test behaves as it would without the counting. Opens, writes, flushes and closes
// leave the counters alone. Nothing here resets them: to measure one step, note the values before
// it and subtract.
class CountingFiles final : public platform::Files {
public:
    explicit CountingFiles(platform::Files& below) : below_(below) {}

    std::uint64_t bytes_read = 0;
    int reads = 0;
    int seeks = 0;
    int length_queries = 0;

    int find_ordinary_file(const platform::PathChar* path) override { return below_.find_ordinary_file(path); }
    platform::FileHandle open_read_write(const platform::PathChar* path) override
    {
        return below_.open_read_write(path);
    }
    platform::FileHandle open_read_only(const platform::PathChar* path) override
    {
        return below_.open_read_only(path);
    }
    platform::FileOffset file_length(platform::FileHandle file) override
    {
        // Counted before forwarding, as in seek and read, so a call that fails below still counts.
        ++length_queries;
        return below_.file_length(file);
    }
    int seek(platform::FileHandle file, platform::FileOffset offset) override
    {
        ++seeks;
        return below_.seek(file, offset);
    }
    std::int64_t read(platform::FileHandle file, void* buffer, std::size_t size) override
    {
        ++reads;
        const std::int64_t got = below_.read(file, buffer, size);
        // A negative result cast to unsigned would wrap to a huge total, so only positive ones are
        // added. A read asking for 4096 bytes and getting 100 adds 100 here and one to `reads`.
        if (got > 0) {
            bytes_read += static_cast<std::uint64_t>(got);
        }
        return got;
    }
    std::int64_t write(platform::FileHandle file, const void* buffer, std::size_t size) override
    {
        return below_.write(file, buffer, size);
    }
    int check_write_limit(platform::FileOffset end) override { return below_.check_write_limit(end); }
    int flush(platform::FileHandle file) override { return below_.flush(file); }
    int close(platform::FileHandle file) override { return below_.close(file); }

private:
    // Borrowed, not owned: the wrapped layer must outlive this object.
    platform::Files& below_;
};

}  // namespace korvel::testing
