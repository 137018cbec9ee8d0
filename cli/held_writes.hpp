// The file as a check sees it: what is on disk, with this run's writes laid
// over it in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "patcher/tables.hpp"
#include "platform/files.hpp"

namespace korvel {

// A layer of file operations over those of `below`: every write is held in
// memory instead of reaching the file, and every later read sees the held
// bytes in place. Passes run over it therefore decide exactly as a repair
// would (the YM pass sees the AY table as the repair would have left it),
// and the file is never written. The layer holds any number of writes, as
// long as they cover no more distinct bytes than the two volume tables
// together: a repair writes each table at most over its own match. A write
// beyond that fails.
class HeldWrites final : public platform::Files {
public:
    explicit HeldWrites(platform::Files& below) : below_(below) {}

    int find_ordinary_file(const platform::PathChar* path) override { return below_.find_ordinary_file(path); }
    platform::FileHandle open_read_write(const platform::PathChar* path) override
    {
        return below_.open_read_write(path);
    }
    platform::FileHandle open_read_only(const platform::PathChar* path) override
    {
        return below_.open_read_only(path);
    }
    platform::FileOffset file_length(platform::FileHandle file) override;
    int seek(platform::FileHandle file, platform::FileOffset offset) override;
    std::int64_t read(platform::FileHandle file, void* buffer, std::size_t size) override;
    std::int64_t write(platform::FileHandle file, const void* buffer, std::size_t size) override;
    // Nothing of a check is to reach storage, so no limit on writing
    // applies and there is nothing to flush.
    int check_write_limit(platform::FileOffset) override { return 0; }
    int flush(platform::FileHandle) override { return 0; }
    int close(platform::FileHandle file) override { return below_.close(file); }

private:
    struct HeldByte {
        platform::FileOffset offset;
        std::uint8_t value;
    };
    static constexpr std::size_t capacity = ay_table.size() + ym_table.size();

    std::size_t held_at(platform::FileOffset offset) const;

    platform::Files& below_;
    platform::FileOffset position_ = 0;  // where the file stands, as the passes see it
    std::array<HeldByte, capacity> held_{};
    std::size_t held_count_ = 0;
};

}  // namespace korvel
