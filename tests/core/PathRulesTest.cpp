/*
 * Checks on literal wide strings, with no file on disk touched, that a path splits into folder and
 * name and that the folder takes a new name back.
 */
#include "PathRules.h"

#include <gtest/gtest.h>

#include <string>

namespace lumivane {
namespace {

TEST(PathRules, SplitsWindowsPaths)
{
    struct TCase {
        const wchar_t* Path;
        const wchar_t* Name;
        const wchar_t* Dir;
    };
    const TCase cases[] = {
        { L"C:\\pics\\a b.jpg", L"a b.jpg", L"C:\\pics" },
        { L"C:\\a.jpg", L"a.jpg", L"C:\\" }, // a drive root keeps its separator
        { L"C:a.jpg", L"a.jpg", L"C:" },
        { L"a.jpg", L"a.jpg", L"" },
        { L"C:/pics/写真.jpg", L"写真.jpg", L"C:/pics" },
        { L"\\\\server\\share\\a.bmp", L"a.bmp", L"\\\\server\\share" },
        { L"C:\\pics\\", L"", L"C:\\pics" },
        { L"", L"", L"" },
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(ExtractFileName(c.Path), c.Name) << std::wstring(c.Path).size();
        EXPECT_EQ(ExtractFileDir(c.Path), c.Dir) << std::wstring(c.Path).size();
    }
}

TEST(PathRules, JoinsWithOneSeparator)
{
    EXPECT_EQ(JoinPath(L"C:\\pics", L"a.jpg"), L"C:\\pics\\a.jpg");
    // A root from ExtractFileDir already ends in its separator, so a second must not follow.
    EXPECT_EQ(JoinPath(L"C:\\", L"a.jpg"), L"C:\\a.jpg");
    EXPECT_EQ(JoinPath(ExtractFileDir(L"C:\\pics\\x.bmp"), L"y.bmp"), L"C:\\pics\\y.bmp");
}

} // namespace
} // namespace lumivane
