#include "cli/held_writes.hpp"

#include <algorithm>
#include <cstdlib>

namespace korvel {

using platform::FileHandle;
using platform::FileOffset;

namespace {

// The operations are plain function pointers, so the layer they serve is
// found here while it lives.
HeldWrites* active = nullptr;

}  // namespace

struct HeldWrites::Layer {
    static FileOffset file_length(FileHandle file)
    {
        HeldWrites& layer = *active;
        FileOffset length = layer.below_.file_length(file);
        if (length < 0) {
            return length;
        }
        for (std::size_t i = 0; i < layer.held_count_; ++i) {
            length = std::max(length, layer.held_[i].offset + 1);
        }
        return length;
    }

    static int seek(FileHandle file, FileOffset offset)
    {
        const int result = active->below_.seek(file, offset);
        if (result == 0) {
            active->position_ = offset;
        }
        return result;
    }

    static std::int64_t read(FileHandle file, void* buffer, std::size_t size)
    {
        HeldWrites& layer = *active;
        const std::int64_t got = layer.below_.read(file, buffer, size);
        if (got <= 0) {
            return got;
        }
        const auto moved = static_cast<std::size_t>(got) < size ? static_cast<std::size_t>(got) : size;
        auto* const bytes = static_cast<std::uint8_t*>(buffer);
        const FileOffset end = layer.position_ + static_cast<FileOffset>(moved);
        for (std::size_t i = 0; i < layer.held_count_; ++i) {
            const HeldByte& held = layer.held_[i];
            if (held.offset >= layer.position_ && held.offset < end) {
                bytes[held.offset - layer.position_] = held.value;
            }
        }
        layer.position_ += got;
        return got;
    }

    static std::int64_t write(FileHandle file, const void* buffer, std::size_t size)
    {
        HeldWrites& layer = *active;
        const auto* const bytes = static_cast<const std::uint8_t*>(buffer);
        const auto held_at = [&](FileOffset offset) {
            std::size_t i = 0;
            while (i < layer.held_count_ && layer.held_[i].offset != offset) {
                ++i;
            }
            return i;
        };
        // A write that does not fit is refused whole.
        std::size_t new_bytes = 0;
        for (std::size_t k = 0; k < size; ++k) {
            if (held_at(layer.position_ + static_cast<FileOffset>(k)) == layer.held_count_) {
                ++new_bytes;
            }
        }
        if (new_bytes > capacity - layer.held_count_) {
            return -1;
        }
        for (std::size_t k = 0; k < size; ++k) {
            const FileOffset offset = layer.position_ + static_cast<FileOffset>(k);
            const std::size_t i = held_at(offset);
            if (i == layer.held_count_) {
                ++layer.held_count_;
            }
            layer.held_[i] = HeldByte{offset, bytes[k]};
        }
        // The file itself stands where the write would have left it.
        if (seek(file, layer.position_ + static_cast<FileOffset>(size)) != 0) {
            return -1;
        }
        return static_cast<std::int64_t>(size);
    }

    // Nothing of a check is to reach storage, so no limit on writing
    // applies and there is nothing to flush.
    static int check_write_limit(FileOffset) { return 0; }
    static int flush(FileHandle) { return 0; }
};

HeldWrites::HeldWrites(const platform::Ops& below) : below_(below), ops_(below)
{
    if (active != nullptr) {
        std::abort();  // two layers would share the one pointer to their state
    }
    active = this;
    ops_.file_length = Layer::file_length;
    ops_.seek = Layer::seek;
    ops_.read = Layer::read;
    ops_.write = Layer::write;
    ops_.check_write_limit = Layer::check_write_limit;
    ops_.flush = Layer::flush;
}

HeldWrites::~HeldWrites()
{
    active = nullptr;
}

}  // namespace korvel
