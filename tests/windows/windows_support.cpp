#include "tests/windows/windows_support.hpp"

namespace korvel::testing {

Attributes::Attributes(std::filesystem::path path, DWORD attributes) : path_(std::move(path))
{
    // NORMAL means "none of the others" and is not read back as such.
    const DWORD wanted = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
    if (::SetFileAttributesW(path_.c_str(), attributes) != 0) {
        const DWORD now = ::GetFileAttributesW(path_.c_str());
        held_ = now != INVALID_FILE_ATTRIBUTES && (now & wanted) == wanted;
    }
}

Attributes::~Attributes()
{
    ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

std::string utf8(const std::filesystem::path& path)
{
    const std::u8string bytes = path.u8string();
    return std::string(bytes.begin(), bytes.end());
}

std::string crlf(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::wstring unused_drive()
{
    const DWORD used = ::GetLogicalDrives();
    for (int letter = 'Z'; letter >= 'D'; --letter) {
        if ((used & (1u << (letter - 'A'))) == 0) {
            return std::wstring(1, static_cast<wchar_t>(letter)) + L":";
        }
    }
    return {};
}

}  // namespace korvel::testing
