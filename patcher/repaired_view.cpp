#include "patcher/repaired_view.hpp"

#include "platform/laid_over.hpp"

namespace korvel {

using platform::FileHandle;
using platform::FileOffset;

int RepairedView::seek(FileHandle file, FileOffset offset)
{
    const int result = below_.seek(file, offset);
    if (result == 0) {
        position_ = offset;
    }
    return result;
}

std::int64_t RepairedView::read(FileHandle file, void* buffer, std::size_t size)
{
    const std::int64_t got = below_.read(file, buffer, size);
    if (got <= 0) {
        return got;
    }
    // A read that claims more than it was asked for is passed on as it is,
    // but only the bytes asked for are touched.
    const auto moved = static_cast<std::size_t>(got) < size ? static_cast<std::size_t>(got) : size;
    platform::lay_over(static_cast<std::uint8_t*>(buffer), position_, moved, offset_, bytes_);
    position_ += got;
    return got;
}

}  // namespace korvel
