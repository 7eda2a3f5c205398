// The component layer on its own: timer periods, the folder list, the menu
// description, the error display's wording and what the message loop
// still answers once a session has ended.
#include "Application.h"
#include "FileListBox.h"
#include "Menu.h"
#include "OpenDialog.h"
#include "Path.h"
#include "TestSupport.h"
#include "Timer.h"
#include "Unicode.h"
#include "Wait.h"

#include "Error.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlgs.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

namespace lumivane::test {
namespace {

using namespace win32;

// Times the first tick after `start`; nullopt if none within `limit` ms.
std::optional<ULONGLONG> FirstTick(int& ticks, ULONGLONG start, unsigned limit)
{
    int before = ticks;
    while (::GetTickCount64() - start < limit) {
        Pump(5);
        if (ticks != before)
            return ::GetTickCount64() - start;
    }
    return std::nullopt;
}

TEST(TimerTest, ZeroIntervalOrDisabledGivesNoTicks)
{
    TTimer timer(nullptr, L"");
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    timer.SetEnabled(true); // interval 0: SetTimer would make that its shortest period
    EXPECT_FALSE(timer.Running());
    Pump(200);
    EXPECT_EQ(ticks, 0);
    timer.SetInterval(20);
    EXPECT_TRUE(timer.Running());
    Pump(300);
    EXPECT_GE(ticks, 2);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Running());
    int stopped = ticks;
    Pump(200);
    EXPECT_EQ(ticks, stopped);
}

TEST(TimerTest, SettingTheSameValuesKeepsThePeriodRunning)
{
    TTimer timer(nullptr, L"");
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    ULONGLONG start = ::GetTickCount64();
    timer.SetInterval(1000);
    timer.SetEnabled(true);
    Pump(500);
    timer.SetInterval(1000);
    timer.SetEnabled(true);
    // A restart would put the first tick at 1500 ms.
    auto first = FirstTick(ticks, start, 1450);
    ASSERT_TRUE(first) << "no tick before 1450 ms: the period was restarted";
    EXPECT_GE(*first, 950u);
}

TEST(TimerTest, ChangingTheIntervalStartsANewPeriod)
{
    TTimer timer(nullptr, L"");
    int ticks = 0;
    timer.OnTimer = [&] { ++ticks; };
    timer.SetInterval(1000);
    timer.SetEnabled(true);
    Pump(500);
    ULONGLONG change = ::GetTickCount64();
    timer.SetInterval(1001);
    auto first = FirstTick(ticks, change, 2500);
    ASSERT_TRUE(first);
    EXPECT_GE(*first, 950u) << "the old period went on";
    EXPECT_EQ(ticks, 1);
}

TEST(FileListBoxTest, ListsPlainFilesInCaseInsensitiveNonNumericOrder)
{
    TSandbox box;
    for (const wchar_t* name :
        { L"img2.txt", L"img10.txt", L"B.txt", L"a.txt", L"r.txt", L"h.txt", L"s.txt", L"noext" })
        WriteText(box.File(name), "x");
    ::SetFileAttributesW(box.File(L"r.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    ::SetFileAttributesW(box.File(L"h.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    ::SetFileAttributesW(box.File(L"s.txt").c_str(), FILE_ATTRIBUTE_SYSTEM);
    std::filesystem::create_directory(box.Path() / L"sub");

    TFileListBox list(nullptr, L"");
    list.SetDirectory(box.Path().wstring());
    EXPECT_EQ(list.Items(),
        (std::vector<std::wstring> {
            L"a.txt", L"B.txt", L"img10.txt", L"img2.txt", L"noext", L"r.txt" }));
    EXPECT_EQ(list.ItemIndex(), -1);
    EXPECT_EQ(list.FileName(), L"");
    EXPECT_TRUE(SameText(CurrentDirectory(), box.Path().wstring()));

    EXPECT_EQ(list.IndexOf(L"b.TXT"), 1);
    EXPECT_EQ(list.IndexOf(L"img1"), -1);
    EXPECT_EQ(list.IndexOf(L"h.txt"), -1);
    list.SetItemIndex(2);
    EXPECT_EQ(list.FileName(), list.Directory() + L"\\img10.txt");
}

// No path the layer hands back is cut at MAX_PATH: the folder list's own
// folder, the current directory it enters, and a name made whole in it.
TEST(FileListBoxTest, AFolderDeeperThan260CharactersComesBackWhole)
{
    TSandbox box(FolderDeeperThanMaxPath());
    const std::wstring deep = box.Path().wstring();
    ASSERT_GT(deep.size(), 300u);
    WriteText(box.File(L"写真 a.jpg"), "x");
    WriteText(box.File(L"写真 b.jpg"), "x");
    TFileListBox list(nullptr, L"");
    list.SetDirectory(deep);
    list.SetItemIndex(1);

    const std::wstring parent = ExtractFileDir(deep);
    const std::pair<std::wstring, std::wstring> cases[] = {
        { list.Directory(), deep },
        { CurrentDirectory(), deep },
        { list.FileName(), deep + L"\\写真 b.jpg" },
        { ExpandFileName(L"写真 a.jpg"), deep + L"\\写真 a.jpg" },
        { ExpandFileName(L"..\\x.jpg"), parent + L"\\x.jpg" },
        { ExpandFileName(deep + L"\\.\\写真 b.jpg"), deep + L"\\写真 b.jpg" },
    };
    for (const auto& [got, wanted] : cases)
        EXPECT_EQ(Narrow(got), Narrow(wanted));
    EXPECT_EQ(list.Items(), (std::vector<std::wstring> { L"写真 a.jpg", L"写真 b.jpg" }));
}

// The open dialog as a person answers it, from another thread while it runs:
// a name typed into its file name box and OK, or Cancel. (Wine's own dialog
// cannot take a name longer than MAX_PATH, whatever the buffer it is given:
// it faults.)
TEST(OpenDialogTest, GivesTheChosenNameWholeOrNothingOnCancel)
{
    TSandbox box(L"写真 の フォルダ");
    const std::wstring picture = box.File(L"夕焼け  a.jpg");
    WriteText(picture, "x");
    struct TCase {
        const char* Name;
        int Button;
        bool Chosen;
        std::wstring FileName;
    };
    const TCase cases[] = {
        { "OK", IDOK, true, picture },
        { "Cancel", IDCANCEL, false, L"" },
    };
    const DWORD process = ::GetCurrentProcessId();
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // A tick while the dialog is open finds it counted among the modal
        // loops, as a box is, so the frame's slideshow waits for it.
        static std::atomic<int> levelAtTick;
        levelAtTick = -1;
        const UINT_PTR tick = ::SetTimer(nullptr, 0, 10,
            [](HWND, UINT, UINT_PTR, DWORD) { levelAtTick = Application().ModalLevel(); });
        std::atomic<bool> done = false;
        // Answers the dialog once it is shown, as a person would.
        const auto answered = [&] {
            HWND dialog = nullptr;
            while ((dialog = ::FindWindowExW(nullptr, dialog, L"#32770", nullptr))) {
                DWORD owner = 0;
                ::GetWindowThreadProcessId(dialog, &owner);
                if (owner == process && ::IsWindowVisible(dialog) && levelAtTick >= 0
                    && ::SetDlgItemTextW(dialog, cmb13, picture.c_str())) {
                    ::PostMessageW(dialog, WM_COMMAND, test.Button, 0);
                    return true;
                }
            }
            return false;
        };
        std::thread person(
            [&] { WaitUntil([&] { return done || answered(); }, 5s, [](auto) { ::Sleep(10); }); });
        TOpenDialog open(nullptr, L"");
        open.SetFilter(L"画像|*.jpg;*.bmp");
        const bool chosen = open.Execute(nullptr);
        ::KillTimer(nullptr, tick);
        done = true;
        person.join();
        EXPECT_EQ(levelAtTick, 1);
        EXPECT_EQ(Application().ModalLevel(), 0);
        EXPECT_EQ(chosen, test.Chosen);
        EXPECT_EQ(Narrow(open.FileName()), Narrow(test.FileName));
    }
}

// The look-up halves the list by the comparison the list is sorted by, so
// the two must agree: every entry, and names next to them, are found where a
// search from the start finds them, among names the user's locale orders in
// ways of its own (hyphens and apostrophes weigh little, digits are not
// numbers, kana and full-width forms, accents written whole or combined,
// ligatures, symbols) and a thousand random ones made of such pieces.
TEST(FileListBoxTest, TheLookUpFindsWhatASearchFromTheStartFinds)
{
    TSandbox box;
    std::vector<std::wstring> names
        = { L"co-op", L"coop", L"co'op", L"Co-Op2", L"-a", L"a-", L"a b", L"ab", L"a_b", L"a.b",
              L"img1", L"img01", L"img001", L"img10", L"img2", L"\u00e9t\u00e9", L"e\u0301te\u0301",
              L"\u5199\u771f", L"\u3057\u3083\u3057\u3093", L"\u30b7\u30e3\u30b7\u30f3",
              L"\uff7c\uff6c\uff7c\uff9d", L"\uff21\uff22\uff23", L"abc", L"stra\u00dfe",
              L"strasse", L"\u00e6", L"ae", L"#1", L"$", L"~a", L"!", L"(1)", L"[a]", L"{a}" };
    const std::wstring pieces[] = { L"a", L"B", L"-", L"'", L"1", L"0", L"\u00e9", L"e\u0301",
        L"\u00df", L"ss", L"\u3042", L"\u30a2", L"\uff71", L" ", L"_", L"." };
    std::mt19937 random(17);
    for (int i = 0; i < 1000; ++i) {
        std::wstring name;
        for (std::size_t length = 1 + random() % 6; length > 0; --length)
            name += pieces[random() % std::size(pieces)];
        names.push_back(name + L"x");
    }
    for (const std::wstring& name : names)
        WriteText(box.File(name + L".txt"), "x");

    TFileListBox list(nullptr, L"");
    list.SetDirectory(box.Path().wstring());
    ASSERT_GT(list.Count(), 500);
    const auto firstEqual = [&list](std::wstring_view name) {
        for (int i = 0; i < list.Count(); ++i)
            if (SameText(list.Item(i), name))
                return i;
        return -1;
    };
    for (int i = 0; i < list.Count(); ++i) {
        const std::wstring& item = list.Item(i);
        if (i > 0)
            ASSERT_LE(CompareText(list.Item(i - 1), item), 0) << Narrow(item);
        std::wstring upper = item;
        ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
        for (const std::wstring& name : { item, upper, item + L"-", L"-" + item,
                 item.substr(0, item.size() - 5), item.substr(1) })
            EXPECT_EQ(list.IndexOf(name), firstEqual(name)) << Narrow(name);
    }
}

TEST(FileListBoxTest, TheSameFolderInAnyCaseIsNotReadAgain)
{
    TSandbox box;
    WriteText(box.File(L"one.txt"), "x");
    TFileListBox list(nullptr, L"");
    list.SetDirectory(box.Path().wstring());
    list.SetItemIndex(0);
    WriteText(box.File(L"two.txt"), "x");
    std::wstring upper = list.Directory();
    ::CharUpperW(upper.data());
    list.SetDirectory(upper);
    list.SetDirectory(L"");
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.ItemIndex(), 0);
}

TEST(FileListBoxTest, RereadListsTheFolderAsItIsNow)
{
    TSandbox box;
    WriteText(box.File(L"b.txt"), "x");
    WriteText(box.File(L"gone.txt"), "x");
    TFileListBox list(nullptr, L"");
    list.SetDirectory(box.Path().wstring());
    list.SetItemIndex(1);
    WriteText(box.File(L"A.txt"), "x");
    WriteText(box.File(L"hidden.txt"), "x");
    ::SetFileAttributesW(box.File(L"hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    ::DeleteFileW(box.File(L"gone.txt").c_str());
    TSandbox elsewhere;
    ::SetCurrentDirectoryW(elsewhere.Path().c_str());
    list.Reread();
    EXPECT_EQ(list.Items(), (std::vector<std::wstring> { L"A.txt", L"b.txt" }));
    EXPECT_EQ(list.ItemIndex(), -1);
    EXPECT_TRUE(SameText(list.Directory(), box.Path().wstring()));
    EXPECT_TRUE(SameText(CurrentDirectory(), elsewhere.Path().wstring()));
}

TEST(FileListBoxTest, ADriveRootGetsNoSecondSeparator)
{
    // The tests run in a prefix of their own, so a file in its C:\ is harmless.
    const wchar_t* file = L"C:\\lumivane-root-test.txt";
    WriteText(file, "x");
    TFileListBox list(nullptr, L"");
    list.SetDirectory(L"C:\\");
    ::DeleteFileW(file);
    EXPECT_EQ(list.Directory(), L"C:\\");
    int index = list.IndexOf(L"lumivane-root-test.txt");
    ASSERT_GE(index, 0);
    list.SetItemIndex(index);
    EXPECT_EQ(list.FileName(), file);
}

TEST(FileListBoxTest, AFolderThatCannotBeEnteredRaisesAndChangesNothing)
{
    TSandbox box;
    WriteText(box.File(L"kept.txt"), "x");
    TFileListBox list(nullptr, L"");
    list.SetDirectory(box.Path().wstring());
    list.SetItemIndex(0);
    std::wstring before = list.Directory();

    const std::pair<std::wstring, const char*> cases[] = {
        { box.File(L"missing"), "ファイルが見つかりません" },
        { box.File(L"missing\\deeper"), "不正なファイル名です" },
        { box.File(L"kept.txt"), nullptr }, // a file, not a folder: whatever the system says
    };
    for (const auto& [folder, message] : cases) {
        try {
            list.SetDirectory(folder);
            ADD_FAILURE() << "no error for " << Narrow(folder);
        } catch (const EError& error) {
            if (message) {
                EXPECT_STREQ(error.what(), message);
            }
        }
        EXPECT_EQ(list.Directory(), before);
        EXPECT_EQ(list.Items(), std::vector<std::wstring> { L"kept.txt" });
        EXPECT_EQ(list.ItemIndex(), 0);
        EXPECT_TRUE(SameText(CurrentDirectory(), before));
    }
}

// An owner of components that shows its failures in the application's box.
class TPlainOwner final : public TComponentOwner {
public:
    TErrorDisplay& ErrorDisplay() const override { return Application(); }
};

// A menu whose description names a handler the program does not have, or
// does not read, is refused with words that say which: its command would
// otherwise do nothing, unnoticed.
TEST(PopupMenuTest, AHandlerThatIsMissingOrALineThatDoesNotReadIsRefused)
{
    TPlainOwner owner;
    TPopupMenu menu(owner, L"PopupMenu1");
    try {
        menu.Load("pmOpen \"開く...\" OnClick=pmOpenClick\n",
            [](std::wstring_view) { return TMenuItem::TClick {}; });
        ADD_FAILURE() << "loaded without its handler";
    } catch (const EError& error) {
        EXPECT_STREQ(error.what(), "メニューの処理 'pmOpenClick' が見つかりません");
    }
    TPopupMenu broken(owner, L"PopupMenu2");
    try {
        broken.Load("pmA \"a\"\npmB\n", [](std::wstring_view) { return TMenuItem::TClick {}; });
        ADD_FAILURE() << "a line without a caption was read";
    } catch (const EError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("メニューの定義の 2 行目が読めません: ", 0), 0u)
            << error.what();
    }
}

TEST(ErrorDisplayTest, ShowsTheMessageWithTheFinalPeriodRule)
{
    std::vector<std::wstring> shown;
    auto previous
        = Application().SetErrorDisplay([&](const std::wstring& text) { shown.push_back(text); });
    Application().HandleException(EError(InOutErrorMessage(5)), false);
    Application().HandleException(EError("Stream read error."), false);
    Application().HandleException(EError("x!"), false);
    // Raised while painting: shown once the paint is over.
    Application().HandleException(EError("JPEG エラー #52"), true);
    EXPECT_EQ(shown.size(), 3u);
    Pump();
    Application().SetErrorDisplay(previous);
    EXPECT_EQ(shown,
        (std::vector<std::wstring> { L"ファイルへのアクセスが拒否されました.",
            L"Stream read error.", L"x!", L"JPEG エラー #52." }));
}

// Set by the thread's WH_GETMESSAGE hook once GetMessage has taken WM_QUIT.
HANDLE QuitTaken = nullptr;
LRESULT CALLBACK WatchForQuit(int code, WPARAM wParam, LPARAM lParam)
{
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a WH_GETMESSAGE hook gets its MSG so.
    if (code == HC_ACTION && reinterpret_cast<const MSG*>(lParam)->message == WM_QUIT)
        ::SetEvent(QuitTaken);
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(ApplicationTest, AfterTheSessionEndsTheOtherWindowsStillAnswer)
{
    // As a session manager does: the end of the session to the hidden window,
    // then, once the loop has taken its quit, a message to another window of
    // the process. Unanswered, the manager would wait for it forever.
    HWND second = ::CreateWindowExW(
        0, L"STATIC", L"second", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    QuitTaken = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HHOOK hook = ::SetWindowsHookExW(WH_GETMESSAGE, WatchForQuit, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    bool quitSeen = false;
    bool answered = false;
    DWORD_PTR length = 0;
    std::thread manager([&] {
        ::SendMessageW(Application().Handle(), WM_ENDSESSION, TRUE, 0);
        quitSeen = ::WaitForSingleObject(QuitTaken, 5000) == WAIT_OBJECT_0;
        answered = ::SendMessageTimeoutW(second, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 2000, &length)
            != 0;
    });
    Application().Run();
    manager.join();
    ::UnhookWindowsHookEx(hook);
    ::CloseHandle(QuitTaken);
    ::DestroyWindow(second);
    EXPECT_TRUE(quitSeen);
    EXPECT_TRUE(answered);
    EXPECT_EQ(length, 6u);
}

// The splitting itself is the core's (PathRulesTest); here what asks the system.
TEST(PathTest, AFolderOrNothingIsNoFile)
{
    EXPECT_FALSE(FileExists(L""));
    EXPECT_FALSE(FileExists(L"C:\\windows"));
}

} // namespace
} // namespace lumivane::test
