// The file as a check sees it after one table's repair: what is on disk,
// with the repaired bytes laid over it, and no way to write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/files.hpp"

namespace korvel {

// A read-only layer over the files `below`: every read of the one file
// sees `bytes` at `offset` in place of what is on disk there (no bytes: the
// file as it is). Writes, the write limit and flushes fail, so nothing
// that runs over it can change a file.
class RepairedView final : public platform::Files {
public:
    RepairedView(platform::Files& below, platform::FileOffset offset, std::span<const std::uint8_t> bytes)
        : below_(below), offset_(offset), bytes_(bytes)
    {
    }

    int find_ordinary_file(const platform::PathChar* path) override { return below_.find_ordinary_file(path); }
    platform::FileHandle open_read_write(const platform::PathChar*) override { return platform::no_file; }
    platform::FileHandle open_read_only(const platform::PathChar* path) override
    {
        return below_.open_read_only(path);
    }
    platform::FileOffset file_length(platform::FileHandle file) override { return below_.file_length(file); }
    int seek(platform::FileHandle file, platform::FileOffset offset) override;
    std::int64_t read(platform::FileHandle file, void* buffer, std::size_t size) override;
    std::int64_t write(platform::FileHandle, const void*, std::size_t) override { return -1; }
    int check_write_limit(platform::FileOffset) override { return -1; }
    int flush(platform::FileHandle) override { return -1; }
    int close(platform::FileHandle file) override { return below_.close(file); }

private:
    platform::Files& below_;
    platform::FileOffset offset_;
    std::span<const std::uint8_t> bytes_;
    platform::FileOffset position_ = 0;  // where the file stands, as the reads see it
};

}  // namespace korvel
