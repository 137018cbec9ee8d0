// korvel.exe's application manifest: that it is there as the program's
// manifest resource, and that Windows reads from it what it is meant to
// declare (long-path awareness, running as the invoker).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/windows/windows_support.hpp"

namespace korvel {
namespace {

const wchar_t* const settings_2016 = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";

std::wstring korvel_exe()
{
    return std::filesystem::absolute(std::filesystem::path(KORVEL_BINARY)).make_preferred().wstring();
}

// The text of resource 1 of type RT_MANIFEST, or empty when there is none.
std::string manifest_text()
{
    const HMODULE module = ::LoadLibraryExW(korvel_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        return {};
    }
    std::string text;
    // RT_MANIFEST is type 24; the header spells it only in the narrow form.
    const HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    const HGLOBAL loaded = resource == nullptr ? nullptr : ::LoadResource(module, resource);
    const void* const bytes = loaded == nullptr ? nullptr : ::LockResource(loaded);
    if (bytes != nullptr) {
        text.assign(static_cast<const char*>(bytes), ::SizeofResource(module, resource));
    }
    ::FreeLibrary(module);
    return text;
}

TEST(Manifest, IsTheProgramsManifestResource)
{
    const std::string text = manifest_text();
    ASSERT_FALSE(text.empty()) << "korvel.exe has no RT_MANIFEST resource 1";

    // <longPathAware xmlns="...2016/WindowsSettings">true</longPathAware>
    const std::size_t open = text.find("<longPathAware");
    ASSERT_NE(open, std::string::npos) << text;
    const std::size_t open_end = text.find('>', open);
    const std::size_t close = text.find("</longPathAware>", open);
    ASSERT_NE(open_end, std::string::npos);
    ASSERT_NE(close, std::string::npos);
    EXPECT_NE(text.substr(open, open_end - open).find("xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\""),
              std::string::npos)
        << "longPathAware must be in the 2016 windowsSettings namespace";
    EXPECT_EQ(text.substr(open_end + 1, close - open_end - 1), "true");
}

// The activation context is what the loader builds from the manifest when
// korvel.exe starts: it fails on a manifest Windows cannot parse.
class ActivationContext {
public:
    ActivationContext()
    {
        const std::wstring exe = korvel_exe();
        ACTCTXW request{};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = exe.c_str();
        request.lpResourceName = MAKEINTRESOURCEW(1);
        handle_ = ::CreateActCtxW(&request);
    }
    ~ActivationContext()
    {
        if (held()) {
            ::ReleaseActCtx(handle_);
        }
    }
    ActivationContext(const ActivationContext&) = delete;
    ActivationContext& operator=(const ActivationContext&) = delete;

    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

TEST(Manifest, WindowsReadsItAsLongPathAware)
{
    const ActivationContext context;
    ASSERT_TRUE(context.held()) << "the manifest does not parse: error " << ::GetLastError();
    wchar_t value[16] = {};
    SIZE_T written = 0;
    ASSERT_NE(::QueryActCtxSettingsW(0, context.get(), settings_2016, L"longPathAware", value, 16, &written), 0)
        << "error " << ::GetLastError();
    EXPECT_EQ(std::wstring(value), L"true");
}

TEST(Manifest, WindowsReadsItAsRunningAsTheInvoker)
{
    const ActivationContext context;
    ASSERT_TRUE(context.held()) << "the manifest does not parse: error " << ::GetLastError();
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level{};
    SIZE_T written = 0;
    ASSERT_NE(::QueryActCtxW(0, context.get(), nullptr, RunlevelInformationInActivationContext, &run_level,
                             sizeof run_level, &written),
              0)
        << "error " << ::GetLastError();
    EXPECT_EQ(run_level.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
    EXPECT_EQ(run_level.UiAccess, 0u);
}

}  // namespace
}  // namespace korvel
