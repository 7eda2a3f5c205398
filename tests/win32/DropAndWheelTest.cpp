// Files dropped onto the frame and the mouse wheel, as the window system
// delivers them: a real HDROP made as the shell makes one, and wheel
// messages, both sent through the window procedure, so failures take the
// program's road to the (captured) error display.
#include "MainUnit1.h"
#include "Path.h"
#include "RegistryStore.h"
#include "Shell.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include <shlobj.h>

namespace lumivane::test {
namespace {

using win32::Application;

// A drop as the shell hands it over: a DROPFILES header, then the wide full
// paths, each ending in a null, and one more null after the last.
HGLOBAL MakeDrop(const std::vector<std::wstring>& paths)
{
    std::wstring names;
    for (const std::wstring& path : paths) {
        names += path;
        names += L'\0';
    }
    names += L'\0';
    HGLOBAL memory = ::GlobalAlloc(GHND, sizeof(DROPFILES) + names.size() * sizeof(wchar_t));
    auto* header = static_cast<DROPFILES*>(::GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->pt = { 120, 120 };
    header->fNC = FALSE;
    header->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), names.data(),
        names.size() * sizeof(wchar_t));
    ::GlobalUnlock(memory);
    return memory;
}

class DropAndWheelTest : public TDisplaysTest {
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

    // Returns whether the frame gave the drop back (DragFinish frees it).
    bool Drop(const std::vector<std::wstring>& paths) const
    {
        HGLOBAL drop = MakeDrop(paths);
        ::SendMessageW(Form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
        return ::GlobalFlags(drop) == GMEM_INVALID_HANDLE;
    }
    void Wheel(int delta) const
    {
        ::SendMessageW(Form->Handle(), WM_MOUSEWHEEL,
            MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), MAKELPARAM(120, 120));
    }
    void Command(std::wstring_view name) const
    {
        ::SendMessageW(Form->Handle(), WM_COMMAND, Form->MenuItem(name).Command(), 0);
    }
    void Open(const std::wstring& path)
    {
        Form->FPicture = path;
        Form->FileListBox1.SetDirectory(win32::ExtractFileDir(path));
        Form->ShowPicture();
    }
    std::wstring Current() const { return win32::ExtractFileName(Form->FPicture); }
    HBITMAP Shown() const { return Form->MainImage.Picture().Handle(); }
    std::tuple<int, int> ViewSize() const
    {
        return { Form->MainImage.Width(), Form->MainImage.Height() };
    }

    // A plain frame's collaborators, outliving it; its failures are noted
    // by the application's display.
    win32::TRegistryStore FRegistry;
    win32::TShellFrameLauncher FLauncher;
    std::unique_ptr<TMainForm> Form;
};

struct TDropCase {
    const char* Name;
    std::vector<const wchar_t*> Dropped; // inside the sandbox
    const wchar_t* Picture; // the current picture afterwards, inside the sandbox
    std::tuple<int, int> View; // the picture view's size afterwards
    bool ShownChanges;
    std::vector<std::wstring> Errors;
    const wchar_t* Next; // what 次の画像 steps onto afterwards, or nullptr
};

TEST_F(DropAndWheelTest, TheFirstDroppedItemIsOpenedAsOpenWould)
{
    // Before each drop the frame shows start.bmp (240 x 120), alone in its folder.
    const std::tuple<int, int> start { 240, 120 };
    const std::wstring deep = FolderDeeperThanMaxPath();
    const std::wstring deepPicture = deep + L"\\夏 d.bmp";
    const TDropCase cases[] = {
        { "a picture file", { L"pics\\C.bmp" }, L"pics\\C.bmp", { 180, 240 }, true, {}, L"a.txt" },
        // aux.jpg is listed, as every plain file is, and steps pass over it.
        { "a file that is no picture counts but shows nothing", { L"pics\\a.txt" }, L"pics\\a.txt",
            start, false, {}, L"aux.jpg" },
        // Not C.bmp, which comes first in code-point order, nor the hidden
        // 0.jpg, the folder 00.jpg or aux.jpg, a device's name.
        { "a folder shows its first picture in the folder list's order", { L"pics" },
            L"pics\\b.jpg", { 240, 180 }, true, {}, L"C.bmp" },
        { "a folder without pictures changes nothing", { L"nopics" }, L"shown\\start.bmp", start,
            false, {}, L"start.bmp" },
        { "an empty folder changes nothing", { L"void" }, L"shown\\start.bmp", start, false, {},
            L"start.bmp" },
        { "a picture that fails shows the message and the frame goes on", { L"broken\\x.jpg" },
            L"broken\\x.jpg", start, false, { L"JPEG エラー #52." }, nullptr },
        { "only the first of several files counts", { L"pics\\b.jpg", L"pics\\C.bmp" },
            L"pics\\b.jpg", { 240, 180 }, true, {}, L"C.bmp" },
        { "a folder without pictures first: the file after it does not count",
            { L"nopics", L"pics\\b.jpg" }, L"shown\\start.bmp", start, false, {}, L"start.bmp" },
        { "a file that is gone counts as Open would take it", { L"pics\\gone.jpg" },
            L"pics\\gone.jpg", start, false, {}, nullptr },
        // The names come whole out of the drop, however long.
        { "a picture deeper than 260 characters", { deepPicture.c_str() }, deepPicture.c_str(),
            { 120, 240 }, true, {}, L"夏 e.jpg" },
        { "a folder deeper than 260 characters shows its first picture", { deep.c_str() },
            deepPicture.c_str(), { 120, 240 }, true, {}, L"夏 e.jpg" },
    };

    TSandbox box;
    for (const wchar_t* folder :
        { L"shown", L"pics", L"pics\\00.jpg", L"nopics", L"nopics\\inner.bmp", L"void", L"broken" })
        std::filesystem::create_directories(box.Path() / folder);
    WriteBmp(box.File(L"shown\\start.bmp"), 50, 25, RGB(0, 160, 0));
    WriteText(box.File(L"pics\\a.txt"), "notes");
    WriteJpeg(box.File(L"pics\\b.jpg"), 40, 30, RGB(200, 0, 0));
    WriteBmp(box.File(L"pics\\C.bmp"), 30, 40, RGB(0, 0, 200));
    WriteBmp(box.File(L"pics\\0.jpg"), 10, 10, RGB(9, 9, 9));
    // A file named like a device, which only a path that bypasses the names
    // of devices can make (Windows opens the serial port for aux.jpg).
    WriteBmp(L"\\\\?\\" + box.File(L"pics\\aux.jpg"), 10, 10, RGB(9, 9, 9));
    ::SetFileAttributesW(box.File(L"pics\\0.jpg").c_str(), FILE_ATTRIBUTE_HIDDEN);
    WriteText(box.File(L"nopics\\readme.txt"), "no pictures here");
    WriteJpeg(box.File(L"nopics\\photo.jpeg"), 20, 20, RGB(9, 9, 9));
    WriteText(box.File(L"broken\\x.jpg"), "plain text, renamed");
    std::filesystem::create_directories(box.Path() / deep);
    WriteBmp(box.File(deepPicture), 20, 40, RGB(0, 200, 0));
    WriteJpeg(box.File(deep + L"\\夏 e.jpg"), 40, 20, RGB(0, 200, 0));

    for (const TDropCase& test : cases) {
        SCOPED_TRACE(test.Name);
        Errors.clear();
        Open(box.File(L"shown\\start.bmp"));
        ASSERT_EQ(ViewSize(), start);
        HBITMAP before = Shown();

        std::vector<std::wstring> dropped;
        for (const wchar_t* item : test.Dropped)
            dropped.push_back(box.File(item));
        EXPECT_TRUE(Drop(dropped)) << "the drop is given back";
        EXPECT_EQ(Form->FPicture, box.File(test.Picture));
        EXPECT_TRUE(win32::SameText(
            Form->FileListBox1.Directory(), win32::ExtractFileDir(box.File(test.Picture))));
        EXPECT_EQ(ViewSize(), test.View);
        EXPECT_EQ(Shown() != before, test.ShownChanges);
        EXPECT_EQ(Errors, test.Errors);
        EXPECT_TRUE(::IsWindowVisible(Form->Handle()));
        if (test.Next) {
            Command(L"pmNext");
            EXPECT_EQ(Current(), test.Next);
        }
    }
    // By its name the sandbox's clean-up would reach the device.
    ::DeleteFileW((L"\\\\?\\" + box.File(L"pics\\aux.jpg")).c_str());
}

TEST_F(DropAndWheelTest, TheFrameTakesDropsInEveryState)
{
    // The shell drops files only onto windows that said they take them.
    auto acceptsFiles
        = [&] { return (::GetWindowLongW(Form->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES) != 0; };
    EXPECT_TRUE(acceptsFiles());
    Command(L"pmLock");
    Command(L"pmFrame"); // see-through: the window becomes layered
    ASSERT_TRUE(::GetWindowLongW(Form->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_TRUE(acceptsFiles());
    Command(L"pmFrame");
    EXPECT_TRUE(acceptsFiles());
}

TEST_F(DropAndWheelTest, AnEmptyDropChangesNothing)
{
    EXPECT_TRUE(Drop({}));
    EXPECT_EQ(Form->FPicture, L"");
    EXPECT_TRUE(Errors.empty());
}

TEST_F(DropAndWheelTest, EachNotchStepsTowardTheUserToTheNextPicture)
{
    TSandbox box;
    for (const wchar_t* name : { L"1.bmp", L"2.bmp", L"3.bmp", L"4.bmp" })
        WriteBmp(box.File(name), 40, 20, RGB(0, 0, 200));
    WriteBmp(box.File(L"5.bmp"), 20, 40, RGB(0, 200, 0));
    Open(box.File(L"2.bmp"));
    const std::pair<int, const wchar_t*> notches[] = {
        { -120, L"3.bmp" }, // toward the user: the next one
        { 120, L"2.bmp" }, // away from the user: the one before
        { 40, L"2.bmp" },
        { 40, L"2.bmp" },
        { 40, L"1.bmp" }, // a touchpad's thirds
        { 120, L"5.bmp" }, // before the first: the last
        { -240, L"2.bmp" }, // two notches at once: two steps, past the end
        { -60, L"2.bmp" },
        { -60, L"3.bmp" },
        { 100, L"3.bmp" },
        { -120, L"3.bmp" },
        { -100, L"4.bmp" }, // back and forth
        { -120, L"5.bmp" },
    };
    for (const auto& [delta, expected] : notches) {
        Wheel(delta);
        EXPECT_EQ(Current(), expected) << delta;
    }
    // Each step shows its picture, as the menu's steps do.
    EXPECT_EQ(ViewSize(), std::make_tuple(120, 240));
    EXPECT_TRUE(Errors.empty());
}

// While a box is open (here the captured display, which counts as one) or
// the menu is, no way of stepping steps: wheel notches, 次の画像 and 前の画像
// (chosen in a menu over the box, or posted), a slideshow tick and a drop all
// reach the frame through that loop and take no step, so no second box opens
// and the first stays the only one. Once it is answered, each works again.
TEST_F(DropAndWheelTest, NoWayOfSteppingStepsWhileABoxOrTheMenuIsOpen)
{
    TSandbox box;
    WriteBmp(box.File(L"a.bmp"), 40, 20, RGB(0, 0, 200));
    for (const wchar_t* name : { L"b.jpg", L"c.jpg", L"d.jpg" })
        WriteText(box.File(name), "plain text, renamed");
    WriteBmp(box.File(L"e.bmp"), 20, 40, RGB(0, 200, 0));
    Open(box.File(L"a.bmp"));

    int nested = 0;
    std::vector<std::wstring> whileOpen; // the current picture after each input
    bool given = false;
    const auto inputs = [&] {
        for (int i = 0; i < 3; ++i) {
            Wheel(-120);
            whileOpen.push_back(Current());
        }
        Wheel(-40); // a touchpad's third, which must not count later
        for (const wchar_t* command : { L"pmNext", L"pmBefore" }) {
            ::PostMessageW(Form->Handle(), WM_COMMAND, Form->MenuItem(command).Command(), 0);
            Pump();
            whileOpen.push_back(Current());
        }
        Form->Timer1Timer(); // a slideshow tick
        whileOpen.push_back(Current());
        given = Drop({ box.File(L"d.jpg") });
        whileOpen.push_back(Current());
    };
    const auto previous = win32::Application().SetErrorDisplay([&](const std::wstring& text) {
        Errors.push_back(text);
        if (Errors.size() > 1) {
            ++nested;
            return;
        }
        inputs();
    });
    Wheel(-120); // onto b.jpg, which fails: its box is open while the inputs come
    win32::Application().SetErrorDisplay(previous);
    EXPECT_EQ(Errors, std::vector<std::wstring> { L"JPEG エラー #52." });
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(whileOpen, std::vector<std::wstring>(7, L"b.jpg"));
    EXPECT_TRUE(given) << "the drop is given back";

    // The menu's loop counts as a box.
    whileOpen.clear();
    {
        win32::TModalScope menu;
        inputs();
    }
    EXPECT_EQ(whileOpen, std::vector<std::wstring>(7, L"b.jpg"));
    EXPECT_EQ(Errors.size(), 1u);

    // Answered: the wheel steps again, from where the box was raised, and
    // the third turned meanwhile did not count.
    Errors.clear();
    Wheel(-80);
    EXPECT_EQ(Current(), L"b.jpg");
    Wheel(-40);
    EXPECT_EQ(Current(), L"c.jpg");
    EXPECT_EQ(Errors, std::vector<std::wstring> { L"JPEG エラー #52." });
}

TEST_F(DropAndWheelTest, InRandomOrderEachNotchIsARandomStep)
{
    TSandbox box;
    for (const wchar_t* name : { L"0.txt", L"1.txt", L"2.txt", L"3.txt" })
        WriteText(box.File(name), "x");
    Open(box.File(L"0.txt"));
    Command(L"pmRandom");
    std::set<int> seen;
    int repeats = 0;
    int previous = -1;
    for (int i = 0; i < 200; ++i) {
        Wheel(i % 2 ? 120 : -120);
        int index = Form->FileListBox1.ItemIndex();
        seen.insert(index);
        repeats += index == previous;
        previous = index;
    }
    EXPECT_EQ(seen, (std::set<int> { 0, 1, 2, 3 }));
    // Steps of one back and forth would never land on the same entry twice.
    EXPECT_GT(repeats, 0);
}

} // namespace
} // namespace lumivane::test
