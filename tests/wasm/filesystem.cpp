// The wasm test programs' std::filesystem (include/filesystem) over
// wasi-libc, which finds every path in the folders the runner preopens.
#include <filesystem>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace std::filesystem {
namespace {

std::error_code last_error()
{
    return {errno, std::generic_category()};
}

// stat or lstat of `p`; false, with the error, when there is nothing to ask.
bool status_of(const path& p, bool follow, struct stat& info, std::error_code& error) noexcept
{
    const int rc = follow ? ::stat(p.c_str(), &info) : ::lstat(p.c_str(), &info);
    if (rc != 0) {
        error = last_error();
        return false;
    }
    error.clear();
    return true;
}

// What a question without an error_code answers, or throws.
template <typename Answer>
Answer or_throw(const char* what, const path& p, Answer answer, const std::error_code& error)
{
    if (error) {
        throw filesystem_error(what, p, error);
    }
    return answer;
}

}  // namespace

path path::filename() const
{
    const auto slash = text_.rfind('/');
    return slash == string_type::npos ? *this : path(text_.substr(slash + 1));
}

path path::parent_path() const
{
    auto slash = text_.rfind('/');
    if (slash == string_type::npos) {
        return {};
    }
    while (slash > 0 && text_[slash - 1] == '/') {
        --slash;
    }
    return path(text_.substr(0, slash == 0 ? 1 : slash));
}

path& path::operator/=(const path& more)
{
    if (more.is_absolute() || text_.empty()) {
        text_ = more.text_;
    } else {
        if (text_.back() != '/' && !more.text_.empty()) {
            text_ += '/';
        }
        text_ += more.text_;
    }
    return *this;
}

int path::compare(const path& other) const noexcept
{
    const auto rank = [](char c) { return c == '/' ? -1 : static_cast<int>(static_cast<unsigned char>(c)); };
    const std::size_t common = std::min(text_.size(), other.text_.size());
    for (std::size_t k = 0; k < common; ++k) {
        if (text_[k] != other.text_[k]) {
            return rank(text_[k]) < rank(other.text_[k]) ? -1 : 1;
        }
    }
    return text_.size() == other.text_.size() ? 0 : text_.size() < other.text_.size() ? -1 : 1;
}

std::ostream& operator<<(std::ostream& out, const path& p)
{
    out << '"';
    for (const char c : p.text_) {
        if (c == '"' || c == '\\') {
            out << '\\';
        }
        out << c;
    }
    return out << '"';
}

bool directory_entry::is_regular_file(std::error_code& error) const noexcept
{
    struct stat info {};
    return status_of(path_, true, info, error) && S_ISREG(info.st_mode);
}

bool directory_entry::is_directory(std::error_code& error) const noexcept
{
    struct stat info {};
    return status_of(path_, true, info, error) && S_ISDIR(info.st_mode);
}

bool directory_entry::is_symlink(std::error_code& error) const noexcept
{
    struct stat info {};
    return status_of(path_, false, info, error) && S_ISLNK(info.st_mode);
}

std::uintmax_t directory_entry::file_size(std::error_code& error) const noexcept
{
    return filesystem::file_size(path_, error);
}

bool directory_entry::is_regular_file() const
{
    std::error_code error;
    const bool answer = is_regular_file(error);
    return or_throw("is_regular_file", path_, answer, error);
}

bool directory_entry::is_directory() const
{
    std::error_code error;
    const bool answer = is_directory(error);
    return or_throw("is_directory", path_, answer, error);
}

bool directory_entry::is_symlink() const
{
    std::error_code error;
    const bool answer = is_symlink(error);
    return or_throw("is_symlink", path_, answer, error);
}

std::uintmax_t directory_entry::file_size() const
{
    return filesystem::file_size(path_);
}

struct directory_iterator::State {
    path folder;
    DIR* stream = nullptr;
    directory_entry entry;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        if (stream != nullptr) {
            ::closedir(stream);
        }
    }

    // Moves to the next entry: false at the end or on an error.
    bool next(std::error_code& error)
    {
        for (;;) {
            errno = 0;
            const dirent* found = ::readdir(stream);
            if (found == nullptr) {
                error = errno != 0 ? last_error() : std::error_code{};
                return false;
            }
            const std::string_view name = found->d_name;
            if (name != "." && name != "..") {
                entry = directory_entry(folder / path(name));
                error.clear();
                return true;
            }
        }
    }
};

directory_iterator::directory_iterator(const path& folder, std::error_code& error)
{
    auto state = std::make_shared<State>();
    state->folder = folder;
    state->stream = ::opendir(folder.c_str());
    if (state->stream == nullptr) {
        error = last_error();
        return;
    }
    if (state->next(error)) {
        state_ = std::move(state);
    }
}

directory_iterator::directory_iterator(const path& folder)
{
    std::error_code error;
    *this = directory_iterator(folder, error);
    or_throw("directory_iterator", folder, 0, error);
}

const directory_entry& directory_iterator::operator*() const
{
    return state_->entry;
}

directory_iterator& directory_iterator::increment(std::error_code& error)
{
    if (!state_->next(error)) {
        state_.reset();
    }
    return *this;
}

directory_iterator& directory_iterator::operator++()
{
    std::error_code error;
    const path folder = state_->folder;
    increment(error);
    or_throw("directory_iterator", folder, 0, error);
    return *this;
}

recursive_directory_iterator::recursive_directory_iterator(const path& folder, std::error_code& error)
{
    directory_iterator first(folder, error);
    if (!error && first != directory_iterator()) {
        levels_ = std::make_shared<std::vector<directory_iterator>>();
        levels_->push_back(std::move(first));
    }
}

recursive_directory_iterator::recursive_directory_iterator(const path& folder)
{
    std::error_code error;
    *this = recursive_directory_iterator(folder, error);
    or_throw("recursive_directory_iterator", folder, 0, error);
}

const directory_entry& recursive_directory_iterator::operator*() const
{
    return *levels_->back();
}

recursive_directory_iterator& recursive_directory_iterator::increment(std::error_code& error)
{
    error.clear();
    const directory_entry& entry = **this;
    std::error_code ignored;
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
        directory_iterator inner(entry.path(), error);
        if (error) {
            return *this;
        }
        if (inner != directory_iterator()) {
            levels_->push_back(std::move(inner));
            return *this;
        }
    }
    // This entry is done: the next one here, or further out.
    while (!levels_->empty()) {
        levels_->back().increment(error);
        if (error) {
            return *this;
        }
        if (levels_->back() != directory_iterator()) {
            return *this;
        }
        levels_->pop_back();
    }
    levels_.reset();
    return *this;
}

recursive_directory_iterator& recursive_directory_iterator::operator++()
{
    std::error_code error;
    const path at = (**this).path();
    increment(error);
    or_throw("recursive_directory_iterator", at, 0, error);
    return *this;
}

path temp_directory_path(std::error_code& error)
{
    error.clear();
    for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            return path(value);
        }
    }
    return path("/tmp");
}

path temp_directory_path()
{
    std::error_code error;
    return temp_directory_path(error);
}

bool create_directory(const path& p, std::error_code& error) noexcept
{
    if (::mkdir(p.c_str(), 0777) == 0) {
        error.clear();
        return true;
    }
    const std::error_code failed = last_error();
    struct stat info {};
    if (failed == std::errc::file_exists && ::stat(p.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error.clear();
        return false;
    }
    error = failed;
    return false;
}

bool create_directory(const path& p)
{
    std::error_code error;
    const bool made = create_directory(p, error);
    return or_throw("create_directory", p, made, error);
}

bool exists(const path& p, std::error_code& error) noexcept
{
    struct stat info {};
    if (status_of(p, true, info, error)) {
        return true;
    }
    if (error == std::errc::no_such_file_or_directory) {
        error.clear();
    }
    return false;
}

bool exists(const path& p)
{
    std::error_code error;
    const bool answer = exists(p, error);
    return or_throw("exists", p, answer, error);
}

bool is_regular_file(const path& p)
{
    return directory_entry(p).is_regular_file();
}

bool is_directory(const path& p)
{
    return directory_entry(p).is_directory();
}

std::uintmax_t file_size(const path& p, std::error_code& error) noexcept
{
    struct stat info {};
    if (!status_of(p, true, info, error)) {
        return static_cast<std::uintmax_t>(-1);
    }
    if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(S_ISDIR(info.st_mode) ? std::errc::is_a_directory : std::errc::not_supported);
        return static_cast<std::uintmax_t>(-1);
    }
    return static_cast<std::uintmax_t>(info.st_size);
}

std::uintmax_t file_size(const path& p)
{
    std::error_code error;
    const std::uintmax_t size = file_size(p, error);
    return or_throw("file_size", p, size, error);
}

bool remove(const path& p, std::error_code& error) noexcept
{
    struct stat info {};
    if (!status_of(p, false, info, error)) {
        if (error == std::errc::no_such_file_or_directory) {
            error.clear();
        }
        return false;
    }
    if ((S_ISDIR(info.st_mode) ? ::rmdir(p.c_str()) : ::unlink(p.c_str())) != 0) {
        error = last_error();
        return false;
    }
    return true;
}

bool remove(const path& p)
{
    std::error_code error;
    const bool removed = remove(p, error);
    return or_throw("remove", p, removed, error);
}

std::uintmax_t remove_all(const path& p, std::error_code& error)
{
    const auto failed = static_cast<std::uintmax_t>(-1);
    struct stat info {};
    if (!status_of(p, false, info, error)) {
        if (error == std::errc::no_such_file_or_directory) {
            error.clear();
            return 0;
        }
        return failed;
    }
    std::uintmax_t removed = 0;
    if (S_ISDIR(info.st_mode)) {
        // The names first, then the folder: removing while listing could
        // make the listing skip entries.
        std::vector<path> inside;
        for (directory_iterator it(p, error); !error && it != directory_iterator(); it.increment(error)) {
            inside.push_back(it->path());
        }
        if (error) {
            return failed;
        }
        for (const path& entry : inside) {
            const std::uintmax_t count = remove_all(entry, error);
            if (error) {
                return failed;
            }
            removed += count;
        }
    }
    if (!remove(p, error)) {
        return failed;
    }
    return removed + 1;
}

std::uintmax_t remove_all(const path& p)
{
    std::error_code error;
    const std::uintmax_t removed = remove_all(p, error);
    return or_throw("remove_all", p, removed, error);
}

void resize_file(const path& p, std::uintmax_t size, std::error_code& error) noexcept
{
    if (size > static_cast<std::uintmax_t>(INT64_MAX) || ::truncate(p.c_str(), static_cast<off_t>(size)) != 0) {
        error = size > static_cast<std::uintmax_t>(INT64_MAX) ? std::make_error_code(std::errc::file_too_large)
                                                                 : last_error();
        return;
    }
    error.clear();
}

void resize_file(const path& p, std::uintmax_t size)
{
    std::error_code error;
    resize_file(p, size, error);
    or_throw("resize_file", p, 0, error);
}

void permissions(const path&, perms, perm_options, std::error_code& error) noexcept
{
    error = std::make_error_code(std::errc::not_supported);
}

}  // namespace std::filesystem
