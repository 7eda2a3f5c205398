// The resources every executable of the frame carries (the tests link the
// same resource object as Lumivane.exe).
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <windows.h>

namespace {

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
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    DWORD size = ::GetFileVersionInfoSizeW(self, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(self, 0, size, block.data()));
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

} // namespace
