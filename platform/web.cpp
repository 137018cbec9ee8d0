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
    // The same stretch again (a repair undone) takes the place of the first;
    // a new one goes in at its place in the order of offsets, its bytes
    // after those kept so far.
    Written* stretch = nullptr;
    std::size_t at = count_;
    for (std::size_t k = 0; k < count_ && stretch == nullptr; ++k) {
        Written& held = written_[k];
        if (held.offset == position_ && held.size == size) {
            stretch = &held;
        } else if (overlaps(held.offset, held.size, position_, size)) {
            return -1;
        } else if (at == count_ && held.offset > position_) {
            at = k;
        }
    }
    if (stretch == nullptr) {
        if (count_ == written_.size() || size > kept_.size() - kept_size_) {
            return -1;
        }
        const auto begin = written_.begin();
        std::copy_backward(begin + static_cast<std::ptrdiff_t>(at), begin + static_cast<std::ptrdiff_t>(count_),
                           begin + static_cast<std::ptrdiff_t>(count_ + 1));
        ++count_;
        stretch = &written_[at];
        *stretch = Written{position_, size, kept_size_};
        kept_size_ += size;
    }
    std::memcpy(kept_.data() + stretch->at, buffer, size);
    position_ += static_cast<FileOffset>(size);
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
