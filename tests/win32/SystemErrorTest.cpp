// Failed Win32 calls and failures that carry no message of ours, as the user
// reads them: in Japanese, with the system's own text and code.
#include "SystemError.h"
#include "Application.h"
#include "Bitmap.h"
#include "TestSupport.h"
#include "Window.h"

#include "Error.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumivane::test {
namespace {

using namespace win32;

bool EndsWith(const std::string& text, std::string_view end)
{
    return text.size() >= end.size()
        && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(SystemErrorTest, NamesTheCallTheCodeAndTheSystemsOwnText)
{
    struct TCase {
        DWORD Code;
        const char* CodeText;
    };
    const TCase cases[] = {
        { ERROR_FILE_NOT_FOUND, "2" },
        { ERROR_ACCESS_DENIED, "5" },
        { ERROR_INVALID_WINDOW_HANDLE, "1400" },
        { ERROR_RESOURCE_NAME_NOT_FOUND, "1814" },
        { static_cast<DWORD>(E_FAIL), "0x80004005" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CodeText);
        const std::string system = SystemMessage(c.Code);
        ASSERT_FALSE(system.empty());
        // Japanese, as the rest of the box, even where the user's language
        // is not (this prefix's is English): no Latin letter in it.
        EXPECT_EQ(system.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"),
            std::string::npos)
            << system;
        // The line end FormatMessageW ends with and the sentence's own full
        // stop are gone: the box adds the one period.
        EXPECT_EQ(system.find_first_of("\r\n"), std::string::npos);
        EXPECT_FALSE(EndsWith(system, ".") || EndsWith(system, "。"));
        const std::string text = SystemError("CreateFileW", c.Code).what();
        EXPECT_EQ(
            text, std::string("CreateFileW に失敗しました (エラー ") + c.CodeText + "): " + system);
        EXPECT_EQ(MessageForDisplay(text), text + ".");
    }
    // A code the system has no text for still reads as a sentence.
    EXPECT_STREQ(SystemError("SetTimer", 12345).what(),
        "SetTimer に失敗しました (エラー 12345): 不明なエラー");
}

class TBrokenWindow final : public TWindow {
public:
    explicit TBrokenWindow(HWND parent)
    {
        CreateHandle(L"TBrokenWindow", 0, WS_CHILD, L"", 0, 0, 10, 10, parent);
    }
};

// Real calls that fail, each through the one helper with the thread's last error.
TEST(SystemErrorTest, FailedCallsOfTheLayerCarryTheSystemsReason)
{
    const HWND gone = [] {
        HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
            ::GetModuleHandleW(nullptr), nullptr);
        ::DestroyWindow(window);
        return window;
    }();
    try {
        TBrokenWindow window(gone);
        ADD_FAILURE() << "a window with a destroyed parent was created";
    } catch (const EError& error) {
        EXPECT_EQ(std::string(error.what()),
            SystemError("CreateWindowExW", ERROR_INVALID_WINDOW_HANDLE).what());
    }
    try {
        TDibBitmap::FromResource(L"NOSUCHBITMAP");
        ADD_FAILURE() << "a missing bitmap resource was loaded";
    } catch (const EError& error) {
        EXPECT_EQ(std::string(error.what()),
            SystemError("LoadImageW", ERROR_RESOURCE_NAME_NOT_FOUND).what());
    }
    ::SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_THROW(
        try { ThrowLastError("RegOpenKeyExW"); } catch (const EError& error) {
            EXPECT_STREQ(error.what(), SystemError("RegOpenKeyExW", ERROR_ACCESS_DENIED).what());
            throw;
        },
        EError);
}

class TThrowingWindow final : public TWindow {
public:
    TThrowingWindow() { CreateHandle(L"TThrowingWindow", 0, WS_POPUP, L"", 0, 0, 10, 10, nullptr); }

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP)
            throw 42;
        if (message == WM_APP + 1)
            throw std::bad_alloc();
        if (message == WM_APP + 2)
            throw std::out_of_range("vector::_M_range_check");
        return TWindow::WndProc(message, wParam, lParam);
    }
};

// What the standard library throws speaks English to developers, or names a
// type; the box says in Japanese what happened instead.
TEST(SystemErrorTest, FailuresWithoutAMessageOfOursAreShownInJapanese)
{
    std::vector<std::wstring> shown;
    auto previous
        = Application().SetErrorDisplay([&](const std::wstring& text) { shown.push_back(text); });
    {
        TThrowingWindow window;
        ::SendMessageW(window.Handle(), WM_APP, 0, 0);
        ::SendMessageW(window.Handle(), WM_APP + 1, 0, 0);
        ::SendMessageW(window.Handle(), WM_APP + 2, 0, 0);
    }
    Application().HandleException(std::logic_error("two components with one name"), false);
    Application().SetErrorDisplay(previous);
    EXPECT_EQ(shown,
        (std::vector<std::wstring> { L"予期しないエラーが発生しました.", L"メモリが不足しています.",
            L"予期しないエラーが発生しました.", L"予期しないエラーが発生しました." }));
}

} // namespace
} // namespace lumivane::test
