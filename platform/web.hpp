// The browser as korvel meets it, in the page's WebAssembly module: the
// file the user chose, read through the page, and a call that hands the
// page numbers, bytes and a text. web.cpp is the one place that calls what
// the page hands the module (its imports); the page's side is
// web/worker.js. What those calls mean is the web front end's (web/).
//
// A browser cannot write to the user's file: what is written is kept here,
// laid over every later read of the file, and given back to the page at
// the end, which offers the whole file as it now is as a download.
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
    // Kept here, never on the user's disk, and laid over what was written
    // before, as a disk would: a write that overlaps earlier stretches makes
    // one stretch with them. A write that the room below cannot hold fails.
    std::int64_t write(FileHandle file, const void* buffer, std::size_t size) override;
    int check_write_limit(FileOffset end) override;
    int flush(FileHandle file) override;
    int close(FileHandle file) override;

    // The room for what one run writes: this many stretches, of this many
    // bytes in all (a stretch that overlaps others takes new room for the
    // one they make), twice what a run of korvel needs (web/module.cpp
    // asserts that its run fits). Past it a write fails.
    static constexpr std::size_t kept_stretches = 4;
    static constexpr std::size_t kept_bytes = 256;

    // A stretch of the file as it was left, in place of what the page reads
    // there: `size` bytes from `offset`, held from `at` in the kept bytes
    // (an index, not a pointer: a WebFiles is copied).
    struct Written {
        FileOffset offset = 0;
        std::size_t size = 0;
        std::size_t at = 0;
    };

    // What was written, in ascending order of offset, none overlapping
    // another, and the bytes of each.
    std::span<const Written> written() const { return {written_.data(), count_}; }
    std::span<const std::uint8_t> bytes(const Written& stretch) const
    {
        return {kept_.data() + stretch.at, stretch.size};
    }

private:
    static constexpr FileHandle the_file = 3;
    FileOffset position_ = 0;
    std::array<Written, kept_stretches> written_{};
    std::size_t count_ = 0;
    std::array<std::uint8_t, kept_bytes> kept_{};
    std::size_t kept_size_ = 0;
};

// Hands the page two numbers and an offset, two byte spans and a text,
// whose meaning the front end and the page agree on. The page copies what
// it keeps during the call.
void page_report(int subject, int value, FileOffset offset, std::span<const std::uint8_t> first,
                 std::span<const std::uint8_t> second, std::string_view text);

}  // namespace korvel::platform
