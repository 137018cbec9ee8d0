// The browser as korvel meets it, in the page's WebAssembly module: the
// file the user chose, read through the page, and the page itself, which
// shows each verdict. web.cpp is the one place that calls what the page
// hands the module (its imports); the page's side is web/worker.js.
//
// A browser cannot write to the user's file: what the patcher writes is
// kept here, laid over every later read of the file, and given back to the
// page at the end, which offers the whole repaired file as a download.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/files.hpp"

namespace korvel::platform {

class WebFiles final : public Files {
public:
    // The chosen file is the only one: every path names it, and it is
    // always an ordinary file.
    int find_ordinary_file(const PathChar* path) override;
    FileHandle open_read_write(const PathChar* path) override;
    FileHandle open_read_only(const PathChar* path) override;
    FileOffset file_length(FileHandle file) override;
    int seek(FileHandle file, FileOffset offset) override;
    std::int64_t read(FileHandle file, void* buffer, std::size_t size) override;
    // Kept here, never on the user's disk. A write that overlaps an earlier
    // one other than exactly, or that the stretches below cannot hold,
    // fails.
    std::int64_t write(FileHandle file, const void* buffer, std::size_t size) override;
    int check_write_limit(FileOffset end) override;
    int flush(FileHandle file) override;
    int close(FileHandle file) override;

    // A stretch of the file as korvel left it, in place of what the page
    // reads there.
    struct Written {
        FileOffset offset = 0;
        std::size_t size = 0;
        std::array<std::uint8_t, 64> bytes{};  // the longest volume table
    };

    // What was written, in ascending order of offset, none overlapping
    // another.
    std::span<const Written> written() const { return {written_.data(), count_}; }

private:
    static constexpr FileHandle the_file = 3;
    FileOffset position_ = 0;
    std::array<Written, 4> written_{};
    std::size_t count_ = 0;
};

// What the page is told of one table: which table (0 AY, 1 YM), the
// verdict, where it was found (-1 when nowhere), the bytes found there and
// the reference, and the line the console prints for it, without its line
// feeds. The bytes are the page's to copy during the call.
struct TableReport {
    int table = 0;
    int verdict = 0;
    FileOffset offset = -1;
    std::span<const std::uint8_t> found;
    std::span<const std::uint8_t> reference;
    std::string_view line;
};

void report_table(const TableReport& report);

}  // namespace korvel::platform
