#include "platform/web.hpp"

#include <algorithm>
#include <cstring>

#include "platform/laid_over.hpp"

namespace korvel::platform {
namespace {

// The page's functions (web/worker.js). None of them throws into the
// module: the page turns any exception into a failed call.
extern "C" {
// The file's length as the page took it when the file was chosen.
[[clang::import_module("korvel"), clang::import_name("file_length")]] std::int64_t page_file_length();
// Up to `size` bytes of the file from `offset` into `into`: the number
// copied, fewer only at the end of the file, 0 there, -1 on any failure.
[[clang::import_module("korvel"), clang::import_name("file_read")]] std::int64_t page_file_read(
    std::int64_t offset, std::uint8_t* into, std::size_t size);
// Two numbers, an offset, two byte spans and a text for the page
// (page_report).
[[clang::import_module("korvel"), clang::import_name("report")]] void page_import_report(
    int subject, int value, std::int64_t offset, const std::uint8_t* first, std::size_t first_size,
    const std::uint8_t* second, std::size_t second_size, const char* text, std::size_t text_size);
}

bool overlaps(FileOffset a, std::size_t a_size, FileOffset b, std::size_t b_size)
{
    return a < b + static_cast<FileOffset>(b_size) && b < a + static_cast<FileOffset>(a_size);
}

}  // namespace

int WebFiles::find_ordinary_file(const PathChar*)
{
    return file_found;
}

FileHandle WebFiles::open_read_write(const PathChar*)
{
    position_ = 0;
    return the_file;
}

FileHandle WebFiles::open_read_only(const PathChar*)
{
    position_ = 0;
    return the_file;
}

FileOffset WebFiles::file_length(FileHandle file)
{
    return file == the_file ? page_file_length() : -1;
}

int WebFiles::seek(FileHandle file, FileOffset offset)
{
    if (file != the_file || offset < 0) {
        return -1;
    }
    position_ = offset;
    return 0;
}

std::int64_t WebFiles::read(FileHandle file, void* buffer, std::size_t size)
{
    if (file != the_file) {
        return -1;
    }
    auto* const into = static_cast<std::uint8_t*>(buffer);
    const std::int64_t got = page_file_read(position_, into, size);
    if (got <= 0) {
        return got;
    }
    if (static_cast<std::uint64_t>(got) > size) {
        return -1;
    }
    // The file as korvel left it: what was written, over what the page read.
    for (const Written& stretch : written()) {
        lay_over(into, position_, static_cast<std::size_t>(got), stretch.offset, bytes(stretch));
    }
    position_ += got;
    return got;
}

std::int64_t WebFiles::write(FileHandle file, const void* buffer, std::size_t size)
{
    if (file != the_file || size == 0 || position_ + static_cast<FileOffset>(size) > page_file_length()) {
        return -1;
    }
    const FileOffset begin = position_;
    const FileOffset end = begin + static_cast<FileOffset>(size);
    // The stretches this write overlaps, [first, last) in the order of
    // offsets, and the stretch they make with it: as on a disk, the later
    // bytes lie over the earlier ones. A write that overlaps none goes in
    // at its place in the order.
    std::size_t first = count_;
    std::size_t last = count_;
    std::size_t place = count_;
    FileOffset low = begin;
    FileOffset high = end;
    for (std::size_t k = 0; k < count_; ++k) {
        const Written& held = written_[k];
        const FileOffset held_end = held.offset + static_cast<FileOffset>(held.size);
        if (overlaps(held.offset, held.size, begin, size)) {
            first = first == count_ ? k : first;
            last = k + 1;
            low = std::min(low, held.offset);
            high = std::max(high, held_end);
        } else if (place == count_ && held.offset >= end) {
            place = k;
        }
    }
    if (first != count_) {
        place = first;
    }
    const auto merged = static_cast<std::size_t>(high - low);
    const std::size_t gone = last - first;  // 0 when it overlaps none
    if (gone == 1 && written_[first].offset == low && written_[first].size == merged) {
        // Within one stretch (the same stretch again, a repair undone):
        // its bytes change in place.
        std::memcpy(kept_.data() + written_[first].at + static_cast<std::size_t>(begin - low), buffer, size);
        position_ = end;
        return static_cast<std::int64_t>(size);
    }
    if (count_ - gone + 1 > written_.size() || merged > kept_.size() - kept_size_) {
        return -1;
    }
    const Written stretch{low, merged, kept_size_};
    for (std::size_t k = first; k < last; ++k) {
        const Written& held = written_[k];
        std::memcpy(kept_.data() + stretch.at + static_cast<std::size_t>(held.offset - low), kept_.data() + held.at,
                    held.size);
    }
    std::memcpy(kept_.data() + stretch.at + static_cast<std::size_t>(begin - low), buffer, size);
    kept_size_ += merged;
    // The overlapped stretches give way to the one they make.
    const auto stretches = written_.begin();
    if (gone == 0) {
        std::copy_backward(stretches + static_cast<std::ptrdiff_t>(place), stretches + static_cast<std::ptrdiff_t>(count_),
                           stretches + static_cast<std::ptrdiff_t>(count_ + 1));
    } else {
        std::copy(stretches + static_cast<std::ptrdiff_t>(last), stretches + static_cast<std::ptrdiff_t>(count_),
                  stretches + static_cast<std::ptrdiff_t>(first + 1));
    }
    count_ = count_ - gone + 1;
    written_[place] = stretch;
    position_ = end;
    return static_cast<std::int64_t>(size);
}

int WebFiles::check_write_limit(FileOffset end)
{
    // The written bytes go into the download, which holds the file's length.
    return end <= page_file_length() ? 0 : -1;
}

int WebFiles::flush(FileHandle file)
{
    return file == the_file ? 0 : -1;
}

int WebFiles::close(FileHandle file)
{
    return file == the_file ? 0 : -1;
}

void page_report(int subject, int value, FileOffset offset, std::span<const std::uint8_t> first,
                 std::span<const std::uint8_t> second, std::string_view text)
{
    page_import_report(subject, value, offset, first.data(), first.size(), second.data(), second.size(), text.data(),
                       text.size());
}

}  // namespace korvel::platform
