// What the Windows tests share: DOS attributes on test files, UTF-8 views of
// wide paths, and the CR LF form of the texts korvel prints.
#pragma once

#include <filesystem>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace korvel::testing {

// Sets `attributes` on `path` and clears them again when the object goes,
// so the temporary folder can be removed.
class Attributes {
public:
    Attributes(std::filesystem::path path, DWORD attributes);
    ~Attributes();
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    // False when the file system did not keep them (some hosts store no
    // DOS attributes); a test must then skip rather than pass.
    bool held() const { return held_; }

private:
    std::filesystem::path path_;
    bool held_ = false;
};

// The path as UTF-8 bytes, as korvel prints it into a file or pipe.
std::string utf8(const std::filesystem::path& path);

// `text` with every "\n" as "\r\n": what a text stream writes on Windows.
std::string crlf(const std::string& text);

// A drive letter with no drive behind it ("Q:"), or empty if all are used.
std::wstring unused_drive();

}  // namespace korvel::testing
