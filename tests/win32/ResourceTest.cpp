// The resources every executable of the frame carries (the tests link the
// same resource object as Lumivane.exe).
#include "Handle.h"
#include "Module.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

namespace {

using lumivane::win32::ExecutablePath;
using lumivane::win32::ExtractFileDir;
using lumivane::win32::JoinPath;

std::wstring VersionString(const std::vector<BYTE>& block, const wchar_t* name)
{
    struct TTranslation {
        WORD Language;
        WORD CodePage;
    }* translation = nullptr;
    UINT size = 0;
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
            reinterpret_cast<void**>(&translation), &size)
        || size < sizeof *translation)
        return L"(no translation)";
    wchar_t path[100];
    swprintf(path, 100, L"\\StringFileInfo\\%04x%04x\\%ls", translation->Language,
        translation->CodePage, name);
    wchar_t* value = nullptr;
    if (!::VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &size))
        return L"(missing)";
    return value;
}

TEST(ResourceTest, TheVersionRecordNamesLumivane2012_2_3_0)
{
    const std::wstring self = ExecutablePath();
    DWORD size = ::GetFileVersionInfoSizeW(self.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(self.c_str(), 0, size, block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(2, 2012));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 3));
    EXPECT_EQ(VersionString(block, L"FileDescription"), L"Lumivane");
    EXPECT_EQ(VersionString(block, L"FileVersion"), L"2012.2.3.0");
    EXPECT_EQ(VersionString(block, L"CompanyName"), L"Lumivane の開発者");
}

TEST(ResourceTest, TheManifestAsksForCommonControls6AndPerMonitorDpi)
{
    HMODULE self = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_NE(resource, nullptr);
    std::string manifest(static_cast<const char*>(::LockResource(::LoadResource(self, resource))),
        ::SizeofResource(self, resource));
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
        std::string::npos);
    EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos);
    EXPECT_NE(manifest.find(">true/pm<"), std::string::npos);
    EXPECT_NE(::LoadImageW(self, L"MAINICON", IMAGE_ICON, 32, 32, 0), nullptr);
}

struct TActCtxTraits {
    using THandle = HANDLE;
    static THandle Invalid() { return INVALID_HANDLE_VALUE; }
    static void Close(HANDLE handle) { ::ReleaseActCtx(handle); }
};
using TUniqueActCtx = lumivane::win32::TUniqueHandle<TActCtxTraits>;

// A setting of the manifest's windowsSettings as the loader reads it, or
// "(absent)". The text is not searched: the system parses the manifest, so
// a setting in the wrong namespace or element counts as absent, as it would
// when Windows starts the program.
std::wstring ManifestSetting(HANDLE context, const wchar_t* space, const wchar_t* name)
{
    std::wstring value(64, L'\0');
    SIZE_T written = 0;
    if (!::QueryActCtxSettingsW(0, context, space, name, value.data(), value.size(), &written))
        return L"(absent)";
    value.resize(written > 0 ? written - 1 : 0);
    return value;
}

TEST(ResourceTest, TheManifestSettingsReadAsTheLoaderReadsThem)
{
    constexpr auto Smi2005 = L"http://schemas.microsoft.com/SMI/2005/WindowsSettings";
    constexpr auto Smi2016 = L"http://schemas.microsoft.com/SMI/2016/WindowsSettings";
    struct TSetting {
        const wchar_t* Space;
        const wchar_t* Name;
        const wchar_t* Value;
    };
    const TSetting settings[] = {
        { Smi2005, L"dpiAware", L"true/pm" },
        { Smi2016, L"dpiAwareness", L"PerMonitorV2, PerMonitor" },
        // Without it Windows keeps the 260-character limit for the program
        // even where long paths are enabled.
        { Smi2016, L"longPathAware", L"true" },
    };

    // This process carries the same resource object as the frame; the
    // frame's own executable is read as Windows reads it when it starts it.
    const std::wstring frame = JoinPath(ExtractFileDir(ExecutablePath()), L"Lumivane.exe");
    ACTCTXW request {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = frame.c_str();
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    TUniqueActCtx frameContext(::CreateActCtxW(&request));
    ASSERT_TRUE(frameContext) << "no manifest in " << ::testing::PrintToString(frame);

    const std::pair<const char*, HANDLE> contexts[] = {
        { "this process", nullptr },
        { "Lumivane.exe", frameContext.get() },
    };
    for (const auto& [where, context] : contexts)
        for (const TSetting& setting : settings)
            EXPECT_EQ(ManifestSetting(context, setting.Space, setting.Name), setting.Value)
                << where << ": " << ::testing::PrintToString(std::wstring(setting.Name));
}

} // namespace
