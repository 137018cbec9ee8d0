// The file as a check sees it: what is on disk, with this run's writes laid
// over it in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "patcher/tables.hpp"
#include "platform/platform.hpp"

namespace korvel {

// A layer of file operations over those of `below`: every write is held in
// memory instead of reaching the file, and every later read sees the held
// bytes in place. Passes run over ops() therefore decide exactly as a
// repair would (the YM pass sees the AY table as the repair would have left
// it), and the file is never written. The layer holds any number of writes,
// as long as they cover no more distinct bytes than the two volume tables
// together: a repair writes each table at most over its own match. A write
// beyond that fails. One layer at a time.
class HeldWrites {
public:
    explicit HeldWrites(const platform::Ops& below);
    ~HeldWrites();
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

    const platform::Ops& ops() const { return ops_; }

private:
    struct Layer;  // the operations of the layer
    struct HeldByte {
        platform::FileOffset offset;
        std::uint8_t value;
    };
    static constexpr std::size_t capacity = ay_table.size() + ym_table.size();

    const platform::Ops& below_;
    platform::Ops ops_;
    platform::FileOffset position_ = 0;  // where the file stands, as the passes see it
    std::array<HeldByte, capacity> held_{};
    std::size_t held_count_ = 0;
};

}  // namespace korvel
