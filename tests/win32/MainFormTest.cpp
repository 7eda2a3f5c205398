// TMainForm's handlers, driven as the user drives them: menu commands arrive
// as WM_COMMAND through the window procedure, so failures take the same road
// to the (captured) error display as in the program.
#include "MainUnit1.h"
#include "Path.h"
#include "RegistryStore.h"
#include "Shell.h"
#include "TestSupport.h"
#include "Unicode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <set>
#include <tuple>
#include <utility>

// The frame's members keep their own names: windows.h's LoadImage macro
// would turn Form->LoadImage below into Form->LoadImageW without a word.
#if defined(LoadImage)
#error "LoadImage is still windows.h's macro where TMainForm is declared"
#endif

namespace lumivane::test {
namespace {

using win32::Application;
using win32::TMenuItem;

class MainFormTest : public TDisplaysTest {
protected:
    void SetUp() override
    {
        Form = std::make_unique<TMainForm>(FRegistry, FLauncher, Application());
        Form->StartUp({});
        Pump();
    }
    void TearDown() override
    {
        Form.reset();
        Pump();
    }

    TMenuItem& Item(std::wstring_view name) const { return Form->MenuItem(name); }
    void Command(std::wstring_view name) const
    {
        ::SendMessageW(Form->Handle(), WM_COMMAND, Item(name).Command(), 0);
    }
    std::vector<std::wstring> CheckedItems(const wchar_t* prefix, int count) const
    {
        std::vector<std::wstring> checked;
        for (int i = 0; i < count; ++i) {
            TMenuItem& item = Item(prefix + std::to_wstring(i));
            if (item.Checked())
                checked.push_back(item.Name());
            // The menu the user sees shows the same marks, as ticks.
            MENUITEMINFOW info {};
            info.cbSize = sizeof info;
            info.fMask = MIIM_STATE | MIIM_FTYPE;
            ::GetMenuItemInfoW(item.NativeParent(), item.Command(), FALSE, &info);
            EXPECT_EQ((info.fState & MFS_CHECKED) != 0, item.Checked()) << item.Name();
            EXPECT_EQ(info.fType & MFT_RADIOCHECK, 0u) << item.Name();
        }
        return checked;
    }
    RECT WindowRect() const
    {
        RECT rect {};
        ::GetWindowRect(Form->Handle(), &rect);
        return rect;
    }
    bool Layered() const
    {
        return (::GetWindowLongW(Form->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
    }
    // Shows a picture file through the folder list, as Open does.
    void Open(const std::wstring& path)
    {
        Form->FPicture = path;
        Form->FileListBox1.SetDirectory(win32::ExtractFileDir(path));
        Form->ShowPicture();
    }
    std::wstring Current() const { return win32::ExtractFileName(Form->FPicture); }
    HBITMAP Shown() const { return Form->MainImage.Picture().Handle(); }

    // A plain frame's collaborators, outliving it; its failures are noted
    // by the application's display.
    win32::TRegistryStore FRegistry;
    win32::TShellFrameLauncher FLauncher;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(MainFormTest, CreationGivesTheBorderlessFrameOfAPlainStart)
{
    HWND window = Form->Handle();
    LONG style = ::GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_BORDER));
    EXPECT_TRUE(::IsWindowVisible(window));
    EXPECT_EQ(::GetWindow(window, GW_OWNER), Application().Handle());
    RECT rect = WindowRect();
    EXPECT_EQ(std::tie(rect.left, rect.top, rect.right, rect.bottom),
        std::make_tuple(0L, 0L, 240L, 240L));

    EXPECT_EQ(Form->FBase, 240);
    EXPECT_EQ(Form->FPicture, L"");
    EXPECT_FALSE(Form->FSessionEnding);
    EXPECT_EQ(Form->Color(), RGB(1, 0, 0));
    EXPECT_EQ(CheckedItems(L"pmSize", 12), std::vector<std::wstring> { L"pmSize1" });
    EXPECT_EQ(CheckedItems(L"pmTimer", 14), std::vector<std::wstring> { L"pmTimer0" });
    EXPECT_FALSE(Form->pmRandom->Checked() || Form->pmLock->Checked() || Form->pmFrame->Checked());
    EXPECT_FALSE(Form->Timer1.Enabled());
    EXPECT_EQ(Form->Timer1.Interval(), 0u);
    EXPECT_TRUE(Form->Bevel1.Visible());
    EXPECT_FALSE(Layered());
    EXPECT_TRUE(Form->MainImage.Picture().Empty());

    // The placeholder, 84 x 45, centred, halves truncated.
    EXPECT_EQ(std::make_tuple(Form->Image1.Left(), Form->Image1.Top(), Form->Image1.Width(),
                  Form->Image1.Height()),
        std::make_tuple(78, 97, 84, 45));
}

TEST_F(MainFormTest, PaintingShowsBackgroundPlaceholderAndRaisedBevel)
{
    win32::TDibBitmap screen = Render(*Form);
    const win32::TDibBitmap& placeholder = Form->Image1.Picture();
    ASSERT_EQ(placeholder.Pixel(0, 44), RGB(0, 0, 0)); // its transparent colour
    int coloured = 0;
    for (int y = 0; y < placeholder.Height(); ++y)
        for (int x = 0; x < placeholder.Width(); ++x) {
            COLORREF source = placeholder.Pixel(x, y);
            COLORREF expected = source == RGB(0, 0, 0) ? RGB(1, 0, 0) : source;
            coloured += source != RGB(0, 0, 0);
            ASSERT_EQ(screen.Pixel(78 + x, 97 + y), expected) << x << "," << y;
        }
    EXPECT_GT(coloured, 300);
    EXPECT_EQ(screen.Pixel(50, 50), RGB(1, 0, 0));

    COLORREF light = ::GetSysColor(COLOR_BTNHIGHLIGHT);
    COLORREF dark = ::GetSysColor(COLOR_BTNSHADOW);
    for (int at : { 5, 120, 234 }) {
        EXPECT_EQ(screen.Pixel(at, 0), light); // top: light outside, dark inside
        EXPECT_EQ(screen.Pixel(at, 1), dark);
        EXPECT_EQ(screen.Pixel(0, at), light);
        EXPECT_EQ(screen.Pixel(1, at), dark);
        EXPECT_EQ(screen.Pixel(at, 238), light); // bottom: light inside, dark outside
        EXPECT_EQ(screen.Pixel(at, 239), dark);
        EXPECT_EQ(screen.Pixel(238, at), light);
        EXPECT_EQ(screen.Pixel(239, at), dark);
    }

    Command(L"pmFrame");
    screen = Render(*Form);
    EXPECT_EQ(screen.Pixel(120, 0), RGB(1, 0, 0));
    EXPECT_EQ(screen.Pixel(239, 120), RGB(1, 0, 0));
}

TEST_F(MainFormTest, TheMenuShowsItsJapaneseCaptionsAndHidesTheDebugItem)
{
    HMENU menu = Form->PopupMenu1.Handle();
    std::vector<std::wstring> shown;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
        wchar_t text[100] = {};
        ::GetMenuStringW(menu, static_cast<UINT>(i), text, 100, MF_BYPOSITION);
        shown.push_back(text);
    }
    EXPECT_EQ(shown,
        (std::vector<std::wstring> { L"開く...", L"サイズ", L"時間", L"ランダム", L"ロック",
            L"フレームを隠す", L"", L"前の画像\tCtrl+B", L"次の画像\tCtrl+N", L"描画\tCtrl+S", L"",
            L"バージョン情報", L"終了" }));
    EXPECT_EQ(Item(L"pmTimer1").Caption(), L"５秒");
    EXPECT_EQ(Item(L"pmTimer13").Caption(), L"１時間");
    EXPECT_EQ(Item(L"pmSize11").Caption(), L"1040");

    TMenuItem& debug = Item(L"pmDebug");
    EXPECT_EQ(debug.Caption(), L"保存して終了(デバッグ)");
    EXPECT_EQ(::GetMenuState(menu, debug.Command(), MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_EQ(Form->PopupMenu1.FindCommand(debug.Command()), &debug);
}

// A handler the menu description names but the frame does not have is a
// fault of the program, caught here rather than shown to the user.
TEST_F(MainFormTest, EveryHandlerTheMenuNamesIsTheFramesOwn)
{
    int named = 0;
    for (const auto& description : ParseMenuDescription(win32::LoadTextResource(L"POPUPMENU1")))
        if (!description.OnClick.empty()) {
            ++named;
            EXPECT_TRUE(Item(win32::Widen(description.Name)).OnClick) << description.OnClick;
        }
    EXPECT_EQ(named, 35)
        << "Open, 12 sizes, 14 intervals, Lock, Frame, Before, Next, Show, About, Exit, Debug";
}

struct TSizeCase {
    const wchar_t* Item;
    int Base;
    int Corner; // left and top after the change, from a frame at (100, 100)
};
class SizeTest : public MainFormTest, public testing::WithParamInterface<TSizeCase> { };

TEST_P(SizeTest, KeepsTheCentre)
{
    const TSizeCase& size = GetParam();
    Form->SetPosition(100, 100);
    Command(size.Item);
    RECT rect = WindowRect();
    EXPECT_EQ(std::tie(rect.left, rect.top), std::make_tuple(LONG(size.Corner), LONG(size.Corner)));
    EXPECT_EQ(rect.right - rect.left, size.Base);
    EXPECT_EQ(rect.bottom - rect.top, size.Base);
    EXPECT_EQ(Form->FBase, size.Base);
    EXPECT_EQ(CheckedItems(L"pmSize", 12), std::vector<std::wstring> { size.Item });
    EXPECT_EQ(Form->Image1.Left(), (size.Base - 84) / 2);
    EXPECT_EQ(Form->Image1.Top(), (size.Base - 45) / 2);
}
INSTANTIATE_TEST_SUITE_P(Sizes, SizeTest,
    testing::Values(TSizeCase { L"pmSize4", 480, -20 }, TSizeCase { L"pmSize0", 160, 140 },
        TSizeCase { L"pmSize1", 240, 100 }));

TEST_F(MainFormTest, ASizeChangeFitsThePictureAgain)
{
    TSandbox box;
    WriteBmp(box.File(L"wide.bmp"), 800, 600, RGB(10, 200, 30));
    Open(box.File(L"wide.bmp"));
    Command(L"pmSize4");
    EXPECT_EQ(std::make_tuple(Form->MainImage.Left(), Form->MainImage.Top(),
                  Form->MainImage.Width(), Form->MainImage.Height()),
        std::make_tuple(0, 60, 480, 360));
    EXPECT_EQ(Form->MainImage.Picture().Width(), 480);
}

TEST_F(MainFormTest, SelectSizeItemChecksTheItemOfThatTagOnly)
{
    const std::pair<int, std::vector<std::wstring>> cases[] = {
        { 160, { L"pmSize0" } },
        { 1040, { L"pmSize11" } },
        { 241, {} },
    };
    for (const auto& [value, checked] : cases) {
        Form->SelectSizeItem(value);
        EXPECT_EQ(CheckedItems(L"pmSize", 12), checked) << value;
    }
}

TEST_F(MainFormTest, SelectIntervalItemChecksTheItemAndArmsTheTimer)
{
    struct {
        int Value;
        std::vector<std::wstring> Checked;
        bool Enabled;
    } const cases[] = {
        { 5000, { L"pmTimer1" }, true }, { 0, { L"pmTimer0" }, false },
        { 3600000, { L"pmTimer13" }, true },
        { 12345, {}, true }, // no item: every item clear, ticks every 12.345 s
    };
    for (const auto& c : cases) {
        Form->SelectIntervalItem(c.Value);
        EXPECT_EQ(CheckedItems(L"pmTimer", 14), c.Checked) << c.Value;
        EXPECT_EQ(Form->Timer1.Interval(), static_cast<UINT>(c.Value));
        EXPECT_EQ(Form->Timer1.Enabled(), c.Enabled) << c.Value;
        EXPECT_EQ(Form->Timer1.Running(), c.Enabled) << c.Value;
    }
}

TEST_F(MainFormTest, IntervalCommandsStartAndStopTheSlideshow)
{
    Command(L"pmTimer1");
    EXPECT_EQ(CheckedItems(L"pmTimer", 14), std::vector<std::wstring> { L"pmTimer1" });
    EXPECT_EQ(Form->Timer1.Interval(), 5000u);
    EXPECT_TRUE(Form->Timer1.Running());
    Command(L"pmTimer0");
    EXPECT_EQ(CheckedItems(L"pmTimer", 14), std::vector<std::wstring> { L"pmTimer0" });
    EXPECT_EQ(Form->Timer1.Interval(), 0u);
    EXPECT_FALSE(Form->Timer1.Enabled());
    EXPECT_FALSE(Form->Timer1.Running());
}

TEST_F(MainFormTest, ATimerTickIsAStepForward)
{
    TSandbox box;
    WriteBmp(box.File(L"1.bmp"), 20, 20, RGB(200, 0, 0));
    WriteBmp(box.File(L"2.bmp"), 20, 20, RGB(0, 200, 0));
    Open(box.File(L"1.bmp"));
    ASSERT_TRUE(Form->Timer1.OnTimer);
    Form->Timer1.OnTimer();
    EXPECT_EQ(Current(), L"2.bmp");
    Form->Timer1.OnTimer();
    EXPECT_EQ(Current(), L"1.bmp");
}

// A folder whose second file fails, so a step that should not happen shows
// itself, with the slideshow ticking every 10 ms and its ticks counted.
class SlideshowTest : public MainFormTest {
protected:
    void SetUp() override
    {
        MainFormTest::SetUp();
        FBox = std::make_unique<TSandbox>();
        WriteBmp(FBox->File(L"1.bmp"), 20, 20, RGB(200, 0, 0));
        WriteText(FBox->File(L"2.jpg"), "plain text, renamed");
        WriteBmp(FBox->File(L"3.bmp"), 20, 20, RGB(0, 200, 0));
        Open(FBox->File(L"1.bmp"));
        FFormTick = Form->Timer1.OnTimer;
        Form->Timer1.OnTimer = [this] {
            ++Ticks;
            if (OnTick)
                OnTick();
            FFormTick();
        };
        Form->SelectIntervalItem(10);
    }
    void TearDown() override
    {
        Form->SelectIntervalItem(0);
        MainFormTest::TearDown();
        FBox.reset();
    }
    // The period goes on: the first tick after steps, as any tick would.
    void ExpectTheSlideshowGoesOnTo(const wchar_t* name) const
    {
        EXPECT_TRUE(PumpUntil([&] { return Current() == name; })) << "still on " << Current();
        EXPECT_EQ(Form->Timer1.Interval(), 10u);
        EXPECT_TRUE(Form->Timer1.Running());
    }

    int Ticks = 0;
    std::function<void()> OnTick;

private:
    std::unique_ptr<TSandbox> FBox;
    std::function<void()> FFormTick;
};

struct TBoxCase {
    const char* Name;
    const wchar_t* Command;
    const wchar_t* WhileOpen; // the file shown while the box is open
    std::size_t ErrorsShown;
    const wchar_t* After;
    friend void PrintTo(const TBoxCase& c, std::ostream* out) { *out << c.Name; }
};
class BoxTest : public SlideshowTest, public testing::WithParamInterface<TBoxCase> { };

TEST_P(BoxTest, ATickWhileItIsOpenDoesNotStep)
{
    const TBoxCase& c = GetParam();
    // The first box stays open until three ticks have come through its loop,
    // as they do while nobody answers a real one.
    bool held = false;
    std::wstring whileOpen;
    auto display = [&](std::vector<std::wstring>& shown, const std::wstring& text) {
        shown.push_back(text);
        if (std::exchange(held, true))
            return;
        int ticks = Ticks;
        EXPECT_TRUE(PumpUntil([&] { return Ticks >= ticks + 3; }));
        whileOpen = Current();
    };
    Application().SetErrorDisplay([&](const std::wstring& text) { display(Errors, text); });
    Application().SetMessageDialogDisplay(
        [&](const std::wstring& text) { display(Dialogs, text); });
    Command(c.Command);
    EXPECT_TRUE(held);
    EXPECT_EQ(whileOpen, c.WhileOpen);
    EXPECT_EQ(Errors.size(), c.ErrorsShown);
    ExpectTheSlideshowGoesOnTo(c.After);
    Form->SelectIntervalItem(0);
    Application().SetErrorDisplay([this](const std::wstring& text) { Errors.push_back(text); });
    Application().SetMessageDialogDisplay(
        [this](const std::wstring& text) { Dialogs.push_back(text); });
}
INSTANTIATE_TEST_SUITE_P(Boxes, BoxTest,
    testing::Values(TBoxCase { "FailedStep", L"pmNext", L"2.jpg", 1, L"3.bmp" },
        TBoxCase { "About", L"pmAbout", L"1.bmp", 0, L"2.jpg" }),
    [](const auto& info) { return std::string(info.param.Name); });

// What closes the menu from inside its own loop, once enough ticks have come
// through it (or after a bound, so a menu that never sees a tick still closes).
struct {
    int TicksInMenu = 0;
    ULONGLONG Deadline = 0;
} MenuCloser;

TEST_F(SlideshowTest, ATickWhileTheMenuIsOpenDoesNotStep)
{
    bool inMenu = false;
    bool menuMode = false;
    MenuCloser = { 0, ::GetTickCount64() + 5000 };
    OnTick = [&] {
        if (!inMenu)
            return;
        ++MenuCloser.TicksInMenu;
        GUITHREADINFO info {};
        info.cbSize = sizeof info;
        if (::GetGUIThreadInfo(0, &info) && (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE)))
            menuMode = true;
    };
    UINT_PTR closer = ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
        if (MenuCloser.TicksInMenu >= 3 || ::GetTickCount64() > MenuCloser.Deadline)
            ::EndMenu();
    });
    ASSERT_NE(closer, 0u);
    // As a right click opens it: the menu's loop runs inside this message.
    inMenu = true;
    ::SendMessageW(Form->Handle(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(Form->Handle()),
        MAKELPARAM(120, 120));
    inMenu = false;
    ::KillTimer(nullptr, closer);
    EXPECT_GE(MenuCloser.TicksInMenu, 3);
    EXPECT_TRUE(menuMode) << "the ticks came while the menu was up";
    EXPECT_EQ(Current(), L"1.bmp");
    EXPECT_TRUE(Errors.empty());
    ExpectTheSlideshowGoesOnTo(L"2.jpg");
    EXPECT_EQ(Errors, std::vector<std::wstring> { L"JPEG エラー #52." });
}

TEST_F(MainFormTest, HideFrameAndLockFollowTheSeeThroughTable)
{
    // Each row is reached from the one before by flipping one toggle.
    struct {
        bool Frame;
        bool Lock;
    } const rows[] = { { true, false }, { true, true }, { false, true }, { true, true },
        { true, false }, { false, false } };
    for (const auto& row : rows) {
        if (Form->pmFrame->Checked() != row.Frame)
            Command(L"pmFrame");
        if (Form->pmLock->Checked() != row.Lock)
            Command(L"pmLock");
        SCOPED_TRACE(testing::Message() << "frame " << row.Frame << " lock " << row.Lock);
        EXPECT_EQ(Form->pmFrame->Checked(), row.Frame);
        EXPECT_EQ(Form->pmLock->Checked(), row.Lock);
        EXPECT_EQ(Form->Bevel1.Visible(), !row.Frame);
        bool seeThrough = row.Frame && row.Lock;
        EXPECT_EQ(Layered(), seeThrough);
        if (seeThrough) {
            COLORREF key = 0;
            BYTE alpha = 0;
            DWORD flags = 0;
            ASSERT_TRUE(::GetLayeredWindowAttributes(Form->Handle(), &key, &alpha, &flags));
            EXPECT_EQ(key, RGB(1, 0, 0));
            EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));
        }
    }
    Command(L"pmRandom");
    EXPECT_TRUE(Form->pmRandom->Checked());
    Command(L"pmRandom");
    EXPECT_FALSE(Form->pmRandom->Checked());
}

TEST_F(MainFormTest, StepsWrapAroundTheFolderAndStepOntoAnyFile)
{
    TSandbox box;
    WriteJpeg(box.File(L"a.jpg"), 40, 30, RGB(250, 0, 0));
    WriteJpeg(box.File(L"B.jpg"), 30, 40, RGB(0, 250, 0));
    WriteText(box.File(L"c.txt"), "not a picture");
    WriteBmp(box.File(L"d.bmp"), 50, 50, RGB(0, 0, 250));
    Open(box.File(L"d.bmp"));
    ASSERT_EQ(Form->FileListBox1.Items(),
        (std::vector<std::wstring> { L"a.jpg", L"B.jpg", L"c.txt", L"d.bmp" }));
    EXPECT_EQ(Form->FileListBox1.ItemIndex(), -1);

    Command(L"pmNext"); // past the end: the first entry
    EXPECT_EQ(Form->FPicture, Form->FileListBox1.Directory() + L"\\a.jpg");
    EXPECT_EQ(Form->FileListBox1.ItemIndex(), 0);
    EXPECT_EQ(std::make_tuple(Form->MainImage.Width(), Form->MainImage.Height()),
        std::make_tuple(240, 180));
    Command(L"pmBefore"); // before the first: the last entry
    EXPECT_EQ(Current(), L"d.bmp");
    EXPECT_EQ(Form->MainImage.Width(), 240);
    EXPECT_EQ(Form->MainImage.Height(), 240);

    HBITMAP shown = Shown();
    Command(L"pmBefore"); // onto a file that is no picture: it counts, nothing changes
    EXPECT_EQ(Current(), L"c.txt");
    EXPECT_EQ(Shown(), shown);
    Command(L"pmBefore");
    EXPECT_EQ(Current(), L"B.jpg");
    EXPECT_EQ(Form->MainImage.Width(), 180);
    Command(L"pmNext");
    Command(L"pmNext");
    EXPECT_EQ(Current(), L"d.bmp");
    EXPECT_TRUE(Errors.empty());
}

TEST_F(MainFormTest, AFolderWithAJapaneseNameIsShownAndWalked)
{
    std::unique_ptr<TSandbox> box;
    try {
        box = std::make_unique<TSandbox>(L"写真");
    } catch (const std::filesystem::filesystem_error&) {
        // Wine maps file names to the Unix side in the locale's character
        // set; without a generated UTF-8 locale it has none for these.
        GTEST_SKIP() << "this Wine cannot create a file named in Japanese";
    }
    WriteJpeg(box->File(L"夏.jpg"), 40, 30, RGB(250, 0, 0));
    WriteBmp(box->File(L"冬.bmp"), 30, 40, RGB(0, 0, 250));
    Open(box->File(L"夏.jpg"));
    EXPECT_EQ(Form->MainImage.Height(), 180);
    Command(L"pmNext");
    EXPECT_EQ(Current(), L"冬.bmp");
    EXPECT_EQ(Form->MainImage.Width(), 180);
    EXPECT_TRUE(Errors.empty());
}

// Names a careless user or another program leaves in a folder. Each row
// opens `Opened` in a folder that also holds "m.bmp" (80 x 40) and checks
// what is shown, what is said, what the folder list holds and where a step
// goes.
struct THostileName {
    const char* Name;
    std::wstring Folder; // under the sandbox
    std::wstring Opened;
    void (*Write)(const std::wstring& path);
    int ShownHeight; // 0: the picture before stays
    const wchar_t* Error; // nullptr: nothing is said
    std::vector<std::wstring> Listed;
    std::wstring AfterNext;
    friend void PrintTo(const THostileName& c, std::ostream* out) { *out << c.Name; }
};

void WriteWideJpeg(const std::wstring& path)
{
    WriteJpeg(path, 40, 30, RGB(200, 30, 30));
}
void MakeFolder(const std::wstring& path)
{
    std::filesystem::create_directory(path);
}
void WritePng(const std::wstring& path)
{
    // The start of a PNG file: its signature and the header chunk's length.
    WriteText(path, std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
}

// Folders nested so that the picture's full path is 272 characters long.
std::wstring DeepFolder(const std::filesystem::path& top, std::size_t pathLength)
{
    std::wstring folder;
    const std::size_t leaf = std::wstring(L"\\deep.jpg").size();
    while (top.wstring().size() + folder.size() + leaf < pathLength) {
        const std::size_t left = pathLength - top.wstring().size() - folder.size() - leaf;
        folder += L"\\" + std::wstring(left > 70 ? 60 : left - 1, L'd');
    }
    return folder.substr(1);
}

class HostileNameTest : public MainFormTest, public testing::WithParamInterface<THostileName> { };

TEST_P(HostileNameTest, IsShownOrPassedOver)
{
    const THostileName& c = GetParam();
    TSandbox box;
    std::filesystem::path folder = box.Path();
    if (c.Folder == L"<deep>")
        folder /= DeepFolder(box.Path(), 272);
    else if (!c.Folder.empty())
        folder /= c.Folder;
    const std::wstring opened = (folder / c.Opened).wstring();
    try {
        std::filesystem::create_directories(folder);
        c.Write(opened);
    } catch (const std::filesystem::filesystem_error&) {
        GTEST_SKIP() << "this Wine cannot create " << c.Name;
    }
    if (c.Folder == L"<deep>")
        ASSERT_EQ(opened.size(), 272u);
    WriteBmp((folder / L"m.bmp").wstring(), 80, 40, RGB(30, 30, 200));
    Open((folder / L"m.bmp").wstring());
    ASSERT_EQ(Form->MainImage.Height(), 120);

    // As 開く... or a drop opens it: a failure reaches the one error path.
    try {
        Open(opened);
    } catch (const std::exception& error) {
        Application().HandleException(error, false);
    }
    EXPECT_EQ(Form->MainImage.Height(), c.ShownHeight ? c.ShownHeight : 120);
    EXPECT_EQ(
        Errors, c.Error ? std::vector<std::wstring> { c.Error } : std::vector<std::wstring> {});
    EXPECT_EQ(Form->FileListBox1.Items(), c.Listed);
    // A step away and back shows it again as it was shown first; a name that
    // is not in the list is not stepped from.
    Errors.clear();
    Command(L"pmNext");
    EXPECT_EQ(Current(), c.AfterNext);
    Command(L"pmBefore");
    EXPECT_EQ(Current(), c.Opened);
    EXPECT_EQ(Form->MainImage.Height(), c.ShownHeight ? c.ShownHeight : 120);
    EXPECT_EQ(
        Errors, c.Error ? std::vector<std::wstring> { c.Error } : std::vector<std::wstring> {});
}

INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest,
    testing::Values(THostileName { "Emoji", L"", L"\U0001F5BC\U0001F600 夏.jpg", WriteWideJpeg, 180,
                        nullptr, { L"m.bmp", L"\U0001F5BC\U0001F600 夏.jpg" }, L"m.bmp" },
        THostileName { "EmojiFolder", L"\U0001F4F7 写真", L"a.jpg", WriteWideJpeg, 180, nullptr,
            { L"a.jpg", L"m.bmp" }, L"m.bmp" },
        THostileName { "Path272", L"<deep>", L"deep.jpg", WriteWideJpeg, 180, nullptr,
            { L"deep.jpg", L"m.bmp" }, L"m.bmp" },
        THostileName {
            "FolderNamedJpg", L"", L"x.jpg", MakeFolder, 0, nullptr, { L"m.bmp" }, L"x.jpg" },
        THostileName { "PngNamedJpg", L"", L"p.jpg", WritePng, 0, L"JPEG エラー #52.",
            { L"m.bmp", L"p.jpg" }, L"m.bmp" }),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(MainFormTest, ANameInAnotherCaseIsStillFound)
{
    TSandbox box;
    WriteJpeg(box.File(L"other.jpg"), 20, 10, RGB(0, 0, 200));
    WriteJpeg(box.File(L"photo.jpg"), 10, 20, RGB(200, 0, 0));
    Open(box.File(L"PHOTO.JPG"));
    EXPECT_EQ(Form->MainImage.Width(), 120); // shown as JPEG
    Command(L"pmBefore");
    EXPECT_EQ(Current(), L"other.jpg");
}

TEST_F(MainFormTest, HiddenFilesAreNeverSteppedOnto)
{
    TSandbox box;
    WriteBmp(box.File(L"a.bmp"), 10, 10, RGB(9, 9, 9));
    WriteBmp(box.File(L"b.bmp"), 10, 10, RGB(9, 9, 9));
    WriteBmp(box.File(L"hidden.bmp"), 20, 10, RGB(9, 9, 9));
    ::SetFileAttributesW(box.File(L"hidden.bmp").c_str(), FILE_ATTRIBUTE_HIDDEN);
    Open(box.File(L"a.bmp"));
    EXPECT_EQ(Form->FileListBox1.Items(), (std::vector<std::wstring> { L"a.bmp", L"b.bmp" }));

    // Opening the hidden file shows it; steps from it do nothing, even though
    // the folder is read again to look for it.
    Open(box.File(L"hidden.bmp"));
    EXPECT_EQ(Form->MainImage.Height(), 120);
    Command(L"pmNext");
    EXPECT_EQ(Current(), L"hidden.bmp");
    EXPECT_EQ(Form->FileListBox1.Items(), (std::vector<std::wstring> { L"a.bmp", L"b.bmp" }));
    EXPECT_EQ(Form->FileListBox1.ItemIndex(), -1);
}

TEST_F(MainFormTest, APictureAddedToTheFolderIsSteppedFromOnceOpened)
{
    TSandbox box;
    WriteBmp(box.File(L"a.bmp"), 10, 10, RGB(9, 9, 9));
    WriteBmp(box.File(L"b.bmp"), 10, 10, RGB(9, 9, 9));
    Open(box.File(L"a.bmp"));

    // Added after the listing: setting the same folder again (in another
    // case, as Open does) reads nothing ...
    WriteBmp(box.File(L"c.bmp"), 10, 20, RGB(9, 9, 9));
    WriteBmp(box.File(L"d.bmp"), 20, 10, RGB(9, 9, 9));
    std::wstring upper = Form->FileListBox1.Directory();
    ::CharUpperW(upper.data());
    Form->FileListBox1.SetDirectory(upper);
    EXPECT_EQ(Form->FileListBox1.Count(), 2);
    // ... but a step from a picture the list does not know reads it again.
    Open(box.File(L"c.bmp"));
    EXPECT_EQ(Form->MainImage.Width(), 120);
    Command(L"pmNext");
    EXPECT_EQ(Current(), L"d.bmp");
    EXPECT_EQ(Form->MainImage.Height(), 120);
    EXPECT_EQ(Form->FileListBox1.Count(), 4);
    Command(L"pmBefore");
    EXPECT_EQ(Current(), L"c.bmp");

    // Previous, and the slideshow's tick, find a new picture the same way.
    WriteBmp(box.File(L"e.bmp"), 10, 10, RGB(9, 9, 9));
    Open(box.File(L"e.bmp"));
    Command(L"pmBefore");
    EXPECT_EQ(Current(), L"d.bmp");
    WriteBmp(box.File(L"f.bmp"), 10, 10, RGB(9, 9, 9));
    Open(box.File(L"f.bmp"));
    Form->Timer1Timer();
    EXPECT_EQ(Current(), L"a.bmp"); // past the end of the list as read now
    EXPECT_TRUE(Errors.empty());
}

TEST_F(MainFormTest, ASingleEntryIsSteppedOntoAgainInEveryOrder)
{
    TSandbox box;
    WriteBmp(box.File(L"only.bmp"), 30, 30, RGB(1, 2, 3));
    Open(box.File(L"only.bmp"));
    for (const wchar_t* command : { L"pmNext", L"pmBefore", L"pmRandom", L"pmNext", L"pmBefore" }) {
        Command(command);
        EXPECT_EQ(Current(), L"only.bmp") << command;
    }
    EXPECT_TRUE(Form->pmRandom->Checked());
    EXPECT_EQ(Form->FileListBox1.ItemIndex(), 0);
}

TEST_F(MainFormTest, RandomStepsReachEveryEntry)
{
    TSandbox box;
    for (const wchar_t* name : { L"0.txt", L"1.txt", L"2.txt", L"3.txt" })
        WriteText(box.File(name), "x");
    Open(box.File(L"0.txt"));
    Command(L"pmRandom");
    std::set<int> seen;
    for (int i = 0; i < 200; ++i) {
        Command(L"pmNext");
        seen.insert(Form->FileListBox1.ItemIndex());
    }
    EXPECT_EQ(seen, (std::set<int> { 0, 1, 2, 3 }));
}

struct TGeometryCase {
    int Width, Height; // of the picture
    int ViewLeft, ViewTop, ViewWidth, ViewHeight;
};
class GeometryTest : public MainFormTest, public testing::WithParamInterface<TGeometryCase> { };

TEST_P(GeometryTest, ShowPictureFitsAndCentresTheView)
{
    const TGeometryCase& g = GetParam();
    TSandbox box;
    WriteBmp(box.File(L"p.bmp"), g.Width, g.Height, RGB(20, 120, 220));
    Open(box.File(L"p.bmp"));
    EXPECT_EQ(std::make_tuple(Form->MainImage.Left(), Form->MainImage.Top(),
                  Form->MainImage.Width(), Form->MainImage.Height()),
        std::make_tuple(g.ViewLeft, g.ViewTop, g.ViewWidth, g.ViewHeight));
    EXPECT_EQ(Form->MainImage.Picture().Width(), g.ViewWidth);
    EXPECT_EQ(Form->MainImage.Picture().Height(), g.ViewHeight);
    EXPECT_EQ(std::make_tuple(Form->LoadImage.Width(), Form->LoadImage.Height()),
        std::make_tuple(g.Width, g.Height));
    EXPECT_FALSE(Form->LoadImage.Visible());
    win32::TDibBitmap screen = Render(*Form);
    EXPECT_EQ(screen.Pixel(g.ViewLeft + g.ViewWidth / 2, g.ViewTop + g.ViewHeight / 2),
        RGB(20, 120, 220));
}
INSTANTIATE_TEST_SUITE_P(Pictures, GeometryTest,
    testing::Values(TGeometryCase { 800, 600, 0, 30, 240, 180 },
        TGeometryCase { 600, 800, 30, 0, 180, 240 },
        TGeometryCase { 1000, 333, 0, 80, 240, 80 }, // 79.92 rounds to 80
        TGeometryCase { 500, 500, 0, 0, 240, 240 }));

TEST_F(MainFormTest, AThinPictureLeavesThePlaceholderVisibleAboveAndBelow)
{
    TSandbox box;
    WriteBmp(box.File(L"thin.bmp"), 1000, 50, RGB(0, 180, 0));
    Open(box.File(L"thin.bmp"));
    ASSERT_EQ(std::make_tuple(Form->MainImage.Left(), Form->MainImage.Top(),
                  Form->MainImage.Width(), Form->MainImage.Height()),
        std::make_tuple(0, 114, 240, 12));
    win32::TDibBitmap screen = Render(*Form);
    const win32::TDibBitmap& placeholder = Form->Image1.Picture();
    int visible = 0;
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 84; ++x) {
            COLORREF source = placeholder.Pixel(x, y);
            bool covered = 97 + y >= 114 && 97 + y < 126;
            COLORREF expected = covered  ? RGB(0, 180, 0)
                : source == RGB(0, 0, 0) ? RGB(1, 0, 0)
                                         : source;
            visible += !covered && source != RGB(0, 0, 0);
            ASSERT_EQ(screen.Pixel(78 + x, 97 + y), expected) << x << "," << y;
        }
    EXPECT_GT(visible, 100);
}

TEST_F(MainFormTest, WhatIsNoPictureLeavesTheDisplayAndSaysNothing)
{
    TSandbox box;
    WriteBmp(box.File(L"shown.bmp"), 40, 20, RGB(5, 5, 5));
    WriteJpeg(box.File(L"photo.jpeg"), 20, 40, RGB(5, 5, 5));
    WriteJpeg(box.File(L"photo.gif"), 20, 40, RGB(5, 5, 5));
    Open(box.File(L"shown.bmp"));
    HBITMAP shown = Shown();
    for (const wchar_t* name : { L"photo.jpeg", L"photo.gif", L"deleted.jpg", L"" }) {
        Form->FPicture = *name ? box.File(name) : L"";
        Form->ShowPicture();
        EXPECT_EQ(Shown(), shown) << name;
        EXPECT_EQ(Form->MainImage.Height(), 120);
    }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(MainFormTest, AFailedLoadReachesTheErrorDisplayAndKeepsThePicture)
{
    TSandbox box;
    WriteBmp(box.File(L"a.bmp"), 40, 20, RGB(70, 80, 90));
    WriteText(box.File(L"x.jpg"), "plain text, renamed");
    Open(box.File(L"a.bmp"));
    HBITMAP shown = Shown();
    Command(L"pmNext");
    EXPECT_EQ(Errors, std::vector<std::wstring> { L"JPEG エラー #52." });
    EXPECT_EQ(Current(), L"x.jpg"); // the step has happened
    EXPECT_EQ(Shown(), shown);
    EXPECT_EQ(Form->MainImage.Height(), 120);
    // Refused while loading: the working picture is a.bmp's still.
    EXPECT_EQ(std::make_tuple(Form->LoadImage.Width(), Form->LoadImage.Height()),
        std::make_tuple(40, 20));
    EXPECT_TRUE(::IsWindow(Form->Handle()));
}

// The JPEG's scan names Huffman tables that no DHT segment defines, so the
// decoder refuses it only when it starts: after the picture's size is known
// and the bitmap to show it has been made.
void BreakScanTables(const std::wstring& path)
{
    std::vector<char> bytes;
    {
        std::ifstream in(std::filesystem::path(path), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    for (std::size_t at = 2; at + 6 < bytes.size(); ++at)
        if (bytes[at] == '\xFF' && bytes[at + 1] == '\xDA') {
            bytes[at + 6] = '\x33'; // the first component's DC and AC tables
            break;
        }
    std::ofstream(std::filesystem::path(path), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Pictures that load and then fail at the draw: the error reaches the user,
// the view keeps the picture it showed (neither replaced nor written over in
// place), and the working picture holds the new picture's size.
TEST_F(MainFormTest, AFailureAtTheDrawKeepsThePictureAndTheNewWorkingSize)
{
    const struct {
        const wchar_t* Name;
        std::function<void(const std::wstring&)> Write;
        std::wstring Message; // what the message box begins with
        int LoadedWidth, LoadedHeight;
    } cases[] = {
        // Refused once the bitmap to show it has been made.
        { L"b.jpg",
            [](const std::wstring& path) {
                WriteJpeg(path, 64, 48, RGB(10, 200, 30));
                BreakScanTables(path);
            },
            L"JPEG エラー #", 64, 48 },
        // Loads as 0 x 0, and the fit divides by zero.
        { L"b.bmp", [](const std::wstring& path) { WriteText(path, ""); },
            L"0 による浮動小数点除算.", 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(win32::Narrow(c.Name));
        TSandbox box;
        WriteBmp(box.File(L"a.bmp"), 40, 20, RGB(70, 80, 90));
        c.Write(box.File(c.Name));
        Open(box.File(L"a.bmp"));
        HBITMAP shown = Shown();
        Errors.clear();
        Command(L"pmNext");
        ASSERT_EQ(Errors.size(), 1u);
        EXPECT_EQ(Errors[0].rfind(c.Message, 0), 0u) << win32::Narrow(Errors[0]);
        EXPECT_EQ(Current(), c.Name);
        EXPECT_EQ(Shown(), shown);
        EXPECT_EQ(Form->MainImage.Width(), 240);
        EXPECT_EQ(Form->MainImage.Height(), 120);
        EXPECT_EQ(Form->MainImage.Picture().Pixel(120, 60), RGB(70, 80, 90));
        EXPECT_EQ(std::make_tuple(Form->LoadImage.Width(), Form->LoadImage.Height()),
            std::make_tuple(c.LoadedWidth, c.LoadedHeight));
    }
}

TEST_F(MainFormTest, ShortcutKeysRunTheirCommands)
{
    TSandbox box;
    WriteText(box.File(L"1.txt"), "x");
    WriteText(box.File(L"2.txt"), "x");
    Open(box.File(L"1.txt"));
    BYTE keys[256] = {};
    keys[VK_CONTROL] = 0x80;
    ::SetKeyboardState(keys);
    MSG message { Form->Handle(), WM_KEYDOWN, 'N', 0x00310001, 0, {} };
    EXPECT_TRUE(Form->IsShortCut(message));
    Pump();
    EXPECT_EQ(Current(), L"2.txt");
    message.wParam = 'B';
    EXPECT_TRUE(Form->IsShortCut(message));
    Pump();
    EXPECT_EQ(Current(), L"1.txt");
    message.wParam = 'X';
    EXPECT_FALSE(Form->IsShortCut(message));
    keys[VK_CONTROL] = 0;
    ::SetKeyboardState(keys);
    message.wParam = 'N';
    EXPECT_FALSE(Form->IsShortCut(message));
}

TEST_F(MainFormTest, AboutShowsTheThreeLines)
{
    Command(L"pmAbout");
    EXPECT_EQ(Dialogs,
        std::vector<std::wstring> { L"題　　　名：Lumivane\n\rバージョン：2012.2.03 "
                                    L"第１回改版\n\r製　　　作：Lumivane の開発者" });
}

TEST_F(MainFormTest, ExitRunsTheCloseQueryAndClosesTheFrame)
{
    bool asked = false;
    auto formCloseQuery = Form->OnCloseQuery;
    Form->OnCloseQuery = [&](bool& canClose) {
        asked = true;
        formCloseQuery(canClose);
    };
    Command(L"pmExit");
    EXPECT_TRUE(asked);
    EXPECT_FALSE(Form->HandleAllocated());
}

} // namespace
} // namespace lumivane::test
