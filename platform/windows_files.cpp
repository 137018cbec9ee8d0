// Windows implementation of the file service.
//
// Paths stay UTF-16 from wmain to the file system, so any letter the file
// system allows works, and so does any length: the \\?\ form always, plain
// paths over 260 characters where Windows allows them (korvel.exe's
// manifest declares it long-path aware). Files go through the C runtime's
// low-level I/O in binary mode.
#include "platform/platform.hpp"

#include "platform/windows_api.hpp"

#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <io.h>

namespace korvel::platform {
namespace {

// The DOS attribute bits that keep an entry from counting as an ordinary
// file. 0x08 marked a volume label; Windows no longer sets it, but an entry
// that carries it is no file either.
constexpr DWORD volume_label_attribute = 0x08;
constexpr DWORD not_ordinary = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               volume_label_attribute | FILE_ATTRIBUTE_DEVICE;

// A path that begins with \\?\ (\\?\C:\..., \\?\UNC\server\share\...) goes to
// the file system as it stands: no length limit, no folding of "/" or "..".
// Only that exact form counts; a ? anywhere else is a pattern character.
const wchar_t* after_long_form_prefix(const wchar_t* path)
{
    if (path[0] == L'\\' && path[1] == L'\\' && path[2] == L'?' && path[3] == L'\\') {
        return path + 4;
    }
    return path;
}

// The directory search takes these as patterns: * and ? as usual, and
// < > " as the NT forms of DOS's *, ? and '.'. No file name can hold any of
// them, so a path with one names no file, and is never used as a pattern.
// After the long-form prefix "/" is no separator, so it names no file
// either (some hosts' search would still find one by it).
bool names_no_file(const wchar_t* name, bool long_form)
{
    for (const wchar_t* c = name; *c != L'\0'; ++c) {
        if (*c == L'*' || *c == L'?' || *c == L'<' || *c == L'>' || *c == L'"' || (long_form && *c == L'/')) {
            return true;
        }
    }
    return false;
}

// In a plain path a DOS device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1
// to LPT9, and the superscript-digit forms) names the device in any folder
// and with any extension, and trailing spaces or a colon change nothing:
// "nul.txt", "C:\x\aux.exe" and "COM1:" are devices. So is every path that
// begins with the device prefix (backslash, backslash, dot, backslash).
bool names_device(const wchar_t* path)
{
    if (path[0] == L'\\' && path[1] == L'\\' && path[2] == L'.' && path[3] == L'\\') {
        return true;
    }
    const wchar_t* name = path;
    for (const wchar_t* c = path; *c != L'\0'; ++c) {
        if (*c == L'\\' || *c == L'/' || (*c == L':' && c == path + 1)) {
            name = c + 1;
        }
    }
    std::size_t stem = 0;
    while (name[stem] != L'\0' && name[stem] != L'.' && name[stem] != L':') {
        ++stem;
    }
    while (stem > 0 && name[stem - 1] == L' ') {
        --stem;
    }
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    const auto is = [&](const wchar_t* word) {
        std::size_t i = 0;
        for (; word[i] != L'\0'; ++i) {
            if (i >= stem || upper(name[i]) != word[i]) {
                return false;
            }
        }
        return i == stem;
    };
    if (is(L"CON") || is(L"PRN") || is(L"AUX") || is(L"NUL") || is(L"CONIN$") || is(L"CONOUT$")) {
        return true;
    }
    if (stem != 4) {
        return false;
    }
    const wchar_t digit = name[3];
    const bool port_digit = (digit >= L'1' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
    const wchar_t prefix[3] = {upper(name[0]), upper(name[1]), upper(name[2])};
    const bool com = prefix[0] == L'C' && prefix[1] == L'O' && prefix[2] == L'M';
    const bool lpt = prefix[0] == L'L' && prefix[1] == L'P' && prefix[2] == L'T';
    return port_digit && (com || lpt);
}

// Only "nothing there" and a path through something that is not a folder
// are a missing file; anything else that stops the search (no access, a
// device not ready, an I/O error) hides what may be a file.
int search_failure()
{
    switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_NO_MORE_FILES:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
        return file_missing;
    default:
        return file_unreachable;
    }
}

// Opens an existing file on disk with `access` (_O_RDONLY or _O_RDWR).
FileHandle open_disk_file(const wchar_t* path, int access)
{
    // _wopen shares the file with everyone and never creates or truncates
    // without _O_CREAT / _O_TRUNC. It hands the path to CreateFileW as it
    // is, so the long form and, in a long-path-aware program, plain paths
    // over 260 characters open too.
    const int fd = ::_wopen(path, access | _O_BINARY);
    if (fd < 0) {
        return no_file;
    }
    // A device name such as NUL or COM1 opens too; only a file on disk is
    // something to repair or check.
    const auto os_handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info{};
    if (os_handle == INVALID_HANDLE_VALUE || ::GetFileType(os_handle) != FILE_TYPE_DISK ||
        ::GetFileInformationByHandle(os_handle, &info) == 0) {
        ::_close(fd);
        return no_file;
    }
    // A file marked read-only is never opened for writing. korvel checks the
    // mark itself, so it holds on every file system, also where the mark is
    // kept apart from the permissions that decide the open.
    if (access != _O_RDONLY && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        ::_close(fd);
        return no_file;
    }
    return fd;
}

// _read and _write take an unsigned int count and return an int.
unsigned int clamp_count(std::size_t size)
{
    return size > static_cast<std::size_t>(INT_MAX) ? static_cast<unsigned int>(INT_MAX)
                                                    : static_cast<unsigned int>(size);
}

}  // namespace

int NativeFiles::find_ordinary_file(const wchar_t* path)
{
    if (path == nullptr) {
        return file_missing;
    }
    const wchar_t* const name = after_long_form_prefix(path);
    const bool long_form = name != path;
    if (name[0] == L'\0' || names_no_file(name, long_form) || (!long_form && names_device(path))) {
        return file_missing;
    }
    // The search returns entries of every kind; only the first one counts,
    // and it must be an ordinary file. Read-only and archive files are.
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW(path, &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return search_failure();
    }
    ::FindClose(search);
    return (entry.dwFileAttributes & not_ordinary) == 0 ? file_found : file_missing;
}

FileHandle NativeFiles::open_read_write(const wchar_t* path)
{
    return open_disk_file(path, _O_RDWR);
}

FileHandle NativeFiles::open_read_only(const wchar_t* path)
{
    return open_disk_file(path, _O_RDONLY);
}

// The C runtime treats a negative handle as a caller's bug (its invalid
// parameter handler may end the process); here it is just a failure.
FileOffset NativeFiles::file_length(FileHandle file)
{
    if (file < 0) {
        return -1;
    }
    const __int64 length = ::_filelengthi64(file);
    return length < 0 ? -1 : static_cast<FileOffset>(length);
}

int NativeFiles::seek(FileHandle file, FileOffset offset)
{
    if (file < 0) {
        return -1;
    }
    return ::_lseeki64(file, offset, SEEK_SET) == offset ? 0 : -1;
}

std::int64_t NativeFiles::read(FileHandle file, void* buffer, std::size_t size)
{
    if (file < 0) {
        return -1;
    }
    return ::_read(file, buffer, clamp_count(size));
}

std::int64_t NativeFiles::write(FileHandle file, const void* buffer, std::size_t size)
{
    if (file < 0) {
        return -1;
    }
    return ::_write(file, buffer, clamp_count(size));
}

// Windows has no per-process file-size limit.
int NativeFiles::check_write_limit(FileOffset)
{
    return 0;
}

int NativeFiles::flush(FileHandle file)
{
    if (file < 0) {
        return -1;
    }
    return ::_commit(file) == 0 ? 0 : -1;
}

int NativeFiles::close(FileHandle file)
{
    if (file < 0) {
        return -1;
    }
    return ::_close(file) == 0 ? 0 : -1;
}

}  // namespace korvel::platform
