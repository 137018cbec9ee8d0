#include "patcher/repaired_view.hpp"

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
    auto* const into = static_cast<std::uint8_t*>(buffer);
    const FileOffset end = position_ + static_cast<FileOffset>(moved);
    for (std::size_t k = 0; k < bytes_.size(); ++k) {
        const FileOffset at = offset_ + static_cast<FileOffset>(k);
        if (at >= position_ && at < end) {
            into[at - position_] = bytes_[k];
        }
    }
    position_ += got;
    return got;
}

}  // namespace korvel
