/*
 * Puts Windows file-system state in place for the tests and takes it away again. Attributes,
 * DeepFolder and UncShare do their work in the constructor and undo it in the destructor; where
 * the system cannot provide the state, Attributes and UncShare finish without it, while DeepFolder
 * throws. Folders are recorded from the outermost inwards and removed in reverse, after the files
 * in the innermost one, because RemoveDirectoryW takes only empty folders.
 */
#include "tests/windows/windows_support.hpp"

#include <stdexcept>

namespace korvel::testing {

Attributes::Attributes(std::filesystem::path path, DWORD attributes) : path_(std::move(path))
{
    // NORMAL means "none of the others" and is not read back as such.
    const DWORD wanted = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
    if (::SetFileAttributesW(path_.c_str(), attributes) != 0) {
        // Read back because a file system may accept the call and drop bits: with 0x03 wanted and
        // 0x21 read, only 0x01 survives and held_ is false.
        const DWORD now = ::GetFileAttributesW(path_.c_str());
        held_ = now != INVALID_FILE_ATTRIBUTES && (now & wanted) == wanted;
    }
}

// NORMAL clears the read-only bit, which would otherwise keep the file from being deleted.
Attributes::~Attributes()
{
    ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

std::string utf8(const std::filesystem::path& path)
{
    const std::u8string bytes = path.u8string();
    return std::string(bytes.begin(), bytes.end());
}

std::wstring unused_drive()
{
    const DWORD used = ::GetLogicalDrives();
    for (int letter = 'Z'; letter >= 'D'; --letter) {
        // Bit 0 stands for A, so Z is bit 25 and D, the last one tried, bit 3.
        if ((used & (1u << (letter - 'A'))) == 0) {
            return std::wstring(1, static_cast<wchar_t>(letter)) + L":";
        }
    }
    return {};
}

std::wstring long_form(const std::filesystem::path& absolute)
{
    // Windows does not normalise a path behind this prefix, so it must already be absolute and use
    // backslashes.
    return L"\\\\?\\" + absolute.wstring();
}

namespace {

// Removes the files in `folder` (given in long form or short enough to be
// used plainly), not descending into subfolders.
void remove_files_in(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            const std::wstring file = folder + L"\\" + entry.cFileName;
            ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileW(file.c_str());
        }
    } while (::FindNextFileW(search, &entry) != 0);
    ::FindClose(search);
}

}  // namespace

DeepFolder::DeepFolder(const std::filesystem::path& base, std::size_t length)
{
    std::wstring folder = std::filesystem::path(base).make_preferred().wstring();
    // Each level adds 35 characters while its number has one digit: a base of 40 reaches 320 after
    // eight levels.
    for (int level = 0; folder.size() < length; ++level) {
        folder += L"\\a-folder-with-a-rather-long-name-" + std::to_wstring(level);
        if (::CreateDirectoryW(long_form(folder).c_str(), nullptr) == 0) {
            throw std::runtime_error("cannot make a folder " + std::to_string(folder.size()) + " characters deep");
        }
        chain_.push_back(folder);
    }
    // The destructor uses chain_.back(), which needs at least one folder.
    if (chain_.empty()) {
        throw std::runtime_error("DeepFolder: the base is already that long");
    }
}

DeepFolder::~DeepFolder()
{
    remove_files_in(long_form(chain_.back()));
    for (auto folder = chain_.rbegin(); folder != chain_.rend(); ++folder) {
        ::RemoveDirectoryW(long_form(*folder).c_str());
    }
}

UncShare::UncShare()
{
    // Only Wine has both: the conversion of a Unix path to a Windows one,
    // and the prefix whose dosdevices\unc holds the shares.
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel == nullptr ? nullptr : ::GetProcAddress(kernel, "wine_get_dos_file_name");
    wchar_t prefix[4096];
    const DWORD prefix_size = ::GetEnvironmentVariableW(L"WINEPREFIX", prefix, 4096);
    // The size is 0 when the variable is unset, and the size needed when the buffer is too small.
    if (found == nullptr || prefix_size == 0 || prefix_size >= 4096) {
        return;
    }
    // void (*)() converts to and from any function pointer type silently.
    using DosFileName = wchar_t* (*)(const char*);
    const auto dos_file_name = reinterpret_cast<DosFileName>(reinterpret_cast<void (*)()>(found));
    const std::u8string unix_prefix = std::filesystem::path(prefix).u8string();
    wchar_t* const dos_prefix = dos_file_name(reinterpret_cast<const char*>(unix_prefix.c_str()));
    if (dos_prefix == nullptr) {
        return;
    }
    const std::wstring unc = std::wstring(dos_prefix) + L"\\dosdevices\\unc";
    ::HeapFree(::GetProcessHeap(), 0, dos_prefix);

    // A server name of this process's own, so that runs side by side never
    // share a folder.
    const std::wstring server = L"korvel-test-" + std::to_wstring(::GetCurrentProcessId());
    std::vector<std::wstring> folders;
    // Listed only when missing, so a folder that was already there never enters made_ and is not
    // removed later.
    if (::GetFileAttributesW(unc.c_str()) == INVALID_FILE_ATTRIBUTES) {
        folders.push_back(unc);
    }
    folders.push_back(unc + L"\\" + server);
    folders.push_back(unc + L"\\" + server + L"\\share");
    for (const auto& folder : folders) {
        // Also fails if the folder exists. What was made so far is then removed, innermost first.
        if (::CreateDirectoryW(folder.c_str(), nullptr) == 0) {
            for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
                ::RemoveDirectoryW(made->c_str());
            }
            made_.clear();
            return;
        }
        made_.push_back(folder);
    }
    server_share_ = server + L"\\share";
}

UncShare::~UncShare()
{
    if (!held()) {
        return;
    }
    remove_files_in(folder());
    // A folder that still holds another run's server folder is not empty, so its removal fails and
    // it stays.
    for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder) {
        ::RemoveDirectoryW(folder->c_str());
    }
}

}  // namespace korvel::testing
