// What the Windows tests share: DOS attributes on test files, UTF-8 views of
// wide paths, the CR LF form of the texts korvel prints, and places that
// only long paths or UNC names reach.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/windows_api.hpp"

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

// A drive letter with no drive behind it ("Q:"), or empty if all are used.
std::wstring unused_drive();

// The long form of an absolute path: "\\?\" in front, and nothing else
// changed (after the prefix a "/" is no separator, and tests rely on that).
std::wstring long_form(const std::filesystem::path& absolute);

// A chain of folders inside `base` (absolute) whose innermost folder's path
// is at least `length` characters long. Made and removed through the long
// form: a program that is not long-path aware may not use such a path
// plainly. Removal takes the files in the innermost folder with it.
class DeepFolder {
public:
    DeepFolder(const std::filesystem::path& base, std::size_t length);
    ~DeepFolder();
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;

    // The innermost folder, plain and absolute.
    const std::wstring& path() const { return chain_.back(); }

private:
    std::vector<std::wstring> chain_;  // every folder made, outermost first
};

// A folder that is also reachable by a UNC name, \\server\share. Wine maps
// UNC names onto folders under its prefix's dosdevices\unc, so under Wine
// (with WINEPREFIX set) one is made there; elsewhere held() is false.
// Removal takes the files in the folder with it.
class UncShare {
public:
    UncShare();
    ~UncShare();
    UncShare(const UncShare&) = delete;
    UncShare& operator=(const UncShare&) = delete;

    bool held() const { return !made_.empty(); }
    // The folder as a local path, and its UNC name without the leading
    // "\\" ("server\share").
    const std::wstring& folder() const { return made_.back(); }
    const std::wstring& server_share() const { return server_share_; }

private:
    std::vector<std::wstring> made_;  // folders made here, outermost first
    std::wstring server_share_;
};

}  // namespace korvel::testing
