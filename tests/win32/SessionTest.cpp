// The frame's session inside Wine, against the real per-user registry of the
// test prefix: the start-up dispatch, the restore of the saved slots, the
// session-end save and its messages, each run as the program runs it, on a
// frame given its collaborators when it is made. Launching further frames is
// observed through a launcher of the test's own; a registry write or delete
// that fails, which Wine offers no way to cause, through the faulty store in
// front of the registry's.
#include "FaultyStore.h"
#include "MainUnit1.h"
#include "Module.h"
#include "Path.h"
#include "RegistryStore.h"
#include "Shell.h"
#include "TestSupport.h"
#include "Unicode.h"

#include "CommandLine.h"
#include "Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <tuple>
#include <vector>

namespace lumivane {

// Found by gtest through the argument's namespace.
static void PrintTo(const TFrameSettings& s, std::ostream* out)
{
    *out << "{" << s.Left << ", " << s.Top << ", " << s.Base << ", " << s.Times << ", " << s.Random
         << ", " << s.Lock << ", " << s.Frame << ", \"" << s.Picture << "\"}";
}

namespace test {
namespace {

using win32::Application;

constexpr wchar_t LumivaneKey[] = L"Software\\Lumivane";
constexpr wchar_t RunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring SlotPath(int number)
{
    return std::wstring(LumivaneKey) + L"\\" + std::to_wstring(number);
}

// Raw registry access for setting up and checking, apart from the code under test.
bool SlotExists(int number)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, SlotPath(number).c_str(), 0, KEY_READ, &key)
        != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

std::set<int> Slots()
{
    std::set<int> present;
    for (int number = 1; number <= 25; ++number)
        if (SlotExists(number))
            present.insert(number);
    return present;
}

void CreateSlotKey(int number)
{
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, SlotPath(number).c_str(), 0, nullptr, 0,
                  KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    ::RegCloseKey(key);
}

void SetDword(int number, const wchar_t* name, DWORD value)
{
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, SlotPath(number).c_str(), name, REG_DWORD,
                  &value, sizeof value),
        ERROR_SUCCESS);
}

void SetString(const std::wstring& path, const wchar_t* name, const std::wstring& value)
{
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), name, REG_SZ, value.c_str(),
                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
}

// A slot as a session end leaves it, values in the order they are written.
void WriteRawSlot(int number, const TFrameSettings& s)
{
    CreateSlotKey(number);
    SetDword(number, L"Left", static_cast<DWORD>(s.Left));
    SetDword(number, L"Top", static_cast<DWORD>(s.Top));
    SetDword(number, L"Base", static_cast<DWORD>(s.Base));
    SetDword(number, L"Times", static_cast<DWORD>(s.Times));
    SetDword(number, L"Random", static_cast<DWORD>(s.Random));
    SetDword(number, L"Frame", static_cast<DWORD>(s.Frame));
    SetDword(number, L"Lock", static_cast<DWORD>(s.Lock));
    SetString(SlotPath(number), L"Picture", win32::Widen(s.Picture));
}

std::optional<DWORD> GetDword(int number, const wchar_t* name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    if (::RegGetValueW(HKEY_CURRENT_USER, SlotPath(number).c_str(), name, RRF_RT_REG_DWORD, nullptr,
            &value, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

std::optional<std::wstring> GetString(const std::wstring& path, const wchar_t* name)
{
    wchar_t buffer[2048] = {};
    DWORD size = sizeof buffer;
    if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size)
        != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(buffer);
}

TFrameSettings ReadRawSlot(int number)
{
    auto integer = [&](const wchar_t* name) {
        std::optional<DWORD> value = GetDword(number, name);
        EXPECT_TRUE(value) << "slot " << number << " lacks a REG_DWORD " << name;
        return static_cast<std::int32_t>(value.value_or(0xDEAD));
    };
    TFrameSettings s;
    s.Left = integer(L"Left");
    s.Top = integer(L"Top");
    s.Base = integer(L"Base");
    s.Times = integer(L"Times");
    s.Random = integer(L"Random");
    s.Lock = integer(L"Lock");
    s.Frame = integer(L"Frame");
    s.Picture = win32::Narrow(GetString(SlotPath(number), L"Picture").value_or(L"<missing>"));
    return s;
}

std::optional<std::wstring> RunValue()
{
    return GetString(RunKey, L"Lumivane");
}

std::wstring ArmedRunValue()
{
    return L"\"" + win32::ExecutablePath() + L"\" auto";
}

// The frames a restore starts, as the shell would have been asked to.
// A frame equal to CannotStart is started as the shell starts a program that
// is not there, and fails as it does.
class TRecordingLauncher final : public TFrameLauncher {
public:
    void LaunchFrame(const TFrameSettings& settings) override
    {
        if (settings == CannotStart)
            win32::ShellOpen(nullptr, MissingProgram, L"auto", L"");
        Launched.push_back(settings);
    }
    std::vector<TFrameSettings> Launched;
    std::optional<TFrameSettings> CannotStart;
    static constexpr const wchar_t* MissingProgram = L"C:\\no such folder\\Lumivane.exe";
};

class SessionTest : public TDisplaysTest {
protected:
    void SetUp() override
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, LumivaneKey);
        FRunBefore = RunValue();
        NewForm();
        Pump();
        Pictures = std::make_unique<TSandbox>(L"写真 フォルダ");
        WriteJpeg(Pictures->File(L"a.jpg"), 800, 600, RGB(200, 50, 50));
        WriteBmp(Pictures->File(L"b.bmp"), 300, 600, RGB(50, 80, 200));
    }
    void TearDown() override
    {
        Form.reset();
        Pump();
        Pictures.reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, LumivaneKey);
        if (FRunBefore)
            SetString(RunKey, L"Lumivane", *FRunBefore);
    }

    // A frame whose further frames are recorded instead of started, made as
    // the program makes it and not started yet.
    void NewForm()
    {
        Form = std::make_unique<TMainForm>(Faulty, Launcher, Application());
        Launched().clear();
    }
    // Made and started as a process without arguments is.
    void NewPlainForm()
    {
        NewForm();
        StartUp({});
    }
    std::vector<TFrameSettings>& Launched() { return Launcher.Launched; }
    std::string Picture(const wchar_t* name) const { return win32::Narrow(Pictures->File(name)); }
    RECT WindowRect() const
    {
        RECT rect {};
        ::GetWindowRect(Form->Handle(), &rect);
        return rect;
    }
    std::tuple<long, long, long, long> Bounds() const
    {
        RECT r = WindowRect();
        return { r.left, r.top, r.right - r.left, r.bottom - r.top };
    }
    bool Layered() const
    {
        return (::GetWindowLongW(Form->Handle(), GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
    }
    std::vector<std::wstring> Checked(const wchar_t* prefix, int count) const
    {
        std::vector<std::wstring> checked;
        for (int i = 0; i < count; ++i)
            if (Form->MenuItem(prefix + std::to_wstring(i)).Checked())
                checked.push_back(prefix + std::to_wstring(i));
        return checked;
    }
    void Command(const wchar_t* name) const
    {
        ::SendMessageW(Form->Handle(), WM_COMMAND, Form->MenuItem(name).Command(), 0);
    }
    void StartUp(std::vector<std::string> arguments) const { Form->StartUp(arguments); }
    // What the operating system does at a session end: the query, answered.
    LRESULT QueryEndSession() const
    {
        return ::SendMessageW(Form->Handle(), WM_QUERYENDSESSION, 0, 0);
    }
    // The frame's collaborators outlive it; its failures are noted by the
    // application's display.
    TRecordingLauncher Launcher;
    win32::TRegistryStore Registry;
    TFaultyStore Faulty { Registry };
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<TSandbox> Pictures;

private:
    std::optional<std::wstring> FRunBefore;
};

TEST_F(SessionTest, ApplyFrameSettingsPutsEveryValueIntoTheFrame)
{
    Form->ApplyFrameSettings({ 10, 20, 320, 5000, 1, 1, 1, Picture(L"a.jpg") });
    EXPECT_EQ(Bounds(), std::make_tuple(10L, 20L, 320L, 320L));
    EXPECT_EQ(Form->FBase, 320);
    EXPECT_EQ(Form->FPicture, Pictures->File(L"a.jpg"));
    EXPECT_EQ(Checked(L"pmSize", 12), std::vector<std::wstring> { L"pmSize2" });
    EXPECT_EQ(Checked(L"pmTimer", 14), std::vector<std::wstring> { L"pmTimer1" });
    EXPECT_EQ(Form->Timer1.Interval(), 5000u);
    EXPECT_TRUE(Form->Timer1.Running());
    EXPECT_TRUE(Form->pmRandom->Checked());
    EXPECT_TRUE(Form->pmLock->Checked());
    EXPECT_TRUE(Form->pmFrame->Checked());
    EXPECT_FALSE(Form->Bevel1.Visible());
    EXPECT_TRUE(win32::SameText(Form->FileListBox1.Directory(), Pictures->Path().wstring()));
    // Shown after the side was set: 800 x 600 fitted into 320 is 320 x 240.
    EXPECT_EQ(std::make_tuple(Form->MainImage.Left(), Form->MainImage.Top(),
                  Form->MainImage.Width(), Form->MainImage.Height()),
        std::make_tuple(0, 40, 320, 240));
    // The see-through rule belongs to start-up, not to the apply step.
    EXPECT_FALSE(Layered());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SessionTest, ApplyFrameSettingsTakesOddValuesAsTheyCome)
{
    // An interval of no item, switches off, the frame shown, no picture.
    Form->ApplyFrameSettings({ 30, 40, 480, 12345, 0, 0, 0, "" });
    EXPECT_EQ(Bounds(), std::make_tuple(30L, 40L, 480L, 480L));
    EXPECT_EQ(Checked(L"pmSize", 12), std::vector<std::wstring> { L"pmSize4" });
    EXPECT_TRUE(Checked(L"pmTimer", 14).empty());
    EXPECT_TRUE(Form->Timer1.Running());
    EXPECT_TRUE(Form->Bevel1.Visible());
    EXPECT_TRUE(Form->MainImage.Picture().Empty());
    // A side that is not positive (a hand-edited slot) keeps the default, so
    // the frame can still be reached.
    for (int base : { 0, -5 }) {
        Form->ApplyFrameSettings({ 30, 40, base, 0, 0, 0, 0, "" });
        EXPECT_EQ(Bounds(), std::make_tuple(30L, 40L, 240L, 240L)) << base;
        EXPECT_EQ(Form->FBase, 240);
        EXPECT_EQ(Checked(L"pmSize", 12), std::vector<std::wstring> { L"pmSize1" });
    }
    // A size of no item checks none.
    Form->ApplyFrameSettings({ 30, 40, 300, 0, 0, 0, 0, "" });
    EXPECT_TRUE(Checked(L"pmSize", 12).empty());
    // A negative interval is a very long one, and goes back to the slot as it came.
    for (int times : { -1, std::numeric_limits<int>::min() }) {
        Form->ApplyFrameSettings({ 30, 40, 240, times, 0, 0, 0, "" });
        EXPECT_TRUE(Form->Timer1.Running()) << times;
        EXPECT_TRUE(Checked(L"pmTimer", 14).empty()) << times;
        EXPECT_EQ(Form->CaptureFrameSettings().Times, times);
    }
}

TEST_F(SessionTest, ASideFarOutsideTheMenuIsBroughtToItsNearerEnd)
{
    struct TCase {
        int Base;
        long Side;
        std::vector<std::wstring> Checked;
    };
    const TCase cases[] = {
        { 1, 160, { L"pmSize0" } }, { 3, 160, { L"pmSize0" } }, { 5000, 1040, { L"pmSize11" } },
        { 100000, 1040, { L"pmSize11" } }, { 2147483647, 1040, { L"pmSize11" } },
        { 161, 161, {} }, // inside the range: as given, though on no item
    };
    for (const TCase& c : cases) {
        Form->ApplyFrameSettings({ 30, 40, c.Base, 0, 0, 0, 0, "" });
        RECT rect = WindowRect();
        EXPECT_EQ(std::make_tuple(rect.right - rect.left, rect.bottom - rect.top),
            std::make_tuple(c.Side, c.Side))
            << c.Base;
        EXPECT_EQ(Form->FBase, c.Side) << c.Base;
        EXPECT_EQ(Checked(L"pmSize", 12), c.Checked) << c.Base;
        // The session end saves the side the frame has, not the one it was given.
        EXPECT_EQ(Form->CaptureFrameSettings().Base, c.Side) << c.Base;
    }
}

TEST_F(SessionTest, AFrameOutsideEveryMonitorIsBroughtBackToTheNearestOne)
{
    RECT work {};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    struct TCase {
        int Left, Top;
        long ExpectedLeft, ExpectedTop;
    };
    const TCase cases[] = {
        { 5000, 100, work.right - 320, 100 }, // a right monitor that is gone
        { -3000, -2000, work.left, work.top }, // one above and left of it
        { 100, work.bottom + 50, 100, work.bottom - 320 },
        // One pixel still on the screen is practically lost; a corner of
        // 48 x 48 a person can grab is not.
        { -319, -319, work.left, work.top },
        { -272, -272, -272, -272 },
        { static_cast<int>(work.right) - 1, 300, work.right - 320, 300 },
        { static_cast<int>(work.right) - 48, 300, work.right - 48, 300 },
        // The ends of what a command line can give: the far edge of the frame
        // is beyond any int.
        { std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), work.right - 320,
            work.bottom - 320 },
        { std::numeric_limits<int>::min(), std::numeric_limits<int>::min(), work.left, work.top },
    };
    for (const TCase& c : cases) {
        Form->ApplyFrameSettings({ c.Left, c.Top, 320, 0, 0, 0, 0, "" });
        EXPECT_EQ(Bounds(), std::make_tuple(c.ExpectedLeft, c.ExpectedTop, 320L, 320L))
            << c.Left << ", " << c.Top;
    }
}

TEST_F(SessionTest, CaptureReadsTheRunningFrame)
{
    Form->ApplyFrameSettings({ -20, 35, 480, 10000, 1, 0, 1, Picture(L"b.bmp") });
    EXPECT_EQ(Form->CaptureFrameSettings(),
        (TFrameSettings { -20, 35, 480, 10000, 1, 0, 1, Picture(L"b.bmp") }));
    // Changed through the menu as a person would: the size keeps the centre,
    // "なし" makes the interval 0, the lock toggles.
    Command(L"pmSize0");
    Command(L"pmTimer0");
    Command(L"pmLock");
    Command(L"pmFrame");
    EXPECT_EQ(Form->CaptureFrameSettings(),
        (TFrameSettings { 140, 195, 160, 0, 1, 1, 0, Picture(L"b.bmp") }));
}

struct TStartCase {
    const char* Name;
    std::vector<std::string> Arguments;
    std::tuple<long, long, long, long> Bounds;
    bool ShowsPicture;
    bool SeeThrough;
};

TEST_F(SessionTest, StartUpDispatchesOnTheArguments)
{
    const std::string a = Picture(L"a.jpg");
    std::filesystem::create_directory(Pictures->File(L"x.jpg"));
    const std::string folderNamedJpg = Picture(L"x.jpg");
    const TStartCase cases[] = {
        { "plain", {}, { 0, 0, 240, 240 }, false, false },
        { "launched", { "auto", "10", "20", "320", "5000", "0", "1", "1", a }, { 10, 20, 320, 320 },
            true, true },
        { "launched, unlocked", { "auto", "10", "20", "320", "0", "0", "0", "1", a },
            { 10, 20, 320, 320 }, true, false },
        { "the picture alone opens in a plain frame", { a }, { 0, 0, 240, 240 }, true, false },
        { "a missing file is read positionally", { a + ".gone" }, { 0, 0, 240, 240 }, false,
            false },
        { "AUTO is positional", { "AUTO" }, { 0, 0, 240, 240 }, false, false },
        { "auto x is positional", { "auto", "x" }, { 0, 0, 240, 240 }, false, false },
        // Hand-written lines: switches other than 0 and 1 are on, numbers in
        // the runtime's other forms are read, what is no number is 0, a
        // folder is no picture, and words after the picture are read as the
        // rest of an unquoted name with spaces (here one that is missing).
        { "switches of any value", { "auto", "10", "20", "320", "0", "7", "-1", "2", a },
            { 10, 20, 320, 320 }, true, true },
        { "hexadecimal and signs", { "auto", "$A", "0x14", "+320", "0", "0", "0", "0", a },
            { 10, 20, 320, 320 }, true, false },
        { "words and full-width digits", { "auto", "ten", "20px", "３２０", "0", "0", "0", "0", a },
            { 0, 0, 240, 240 }, true, false },
        { "a folder for the picture",
            { "auto", "10", "20", "320", "0", "0", "0", "0",
                win32::Narrow(Pictures->Path().wstring()) },
            { 10, 20, 320, 320 }, false, false },
        // Dropped on the executable, a folder with a picture's name is no
        // picture: a plain frame, and nothing said.
        { "a folder named like a picture, alone", { folderNamedJpg }, { 0, 0, 240, 240 }, false,
            false },
        { "words after the picture join its name",
            { "auto", "10", "20", "320", "0", "0", "0", "0", a, "b", "c" }, { 10, 20, 320, 320 },
            false, false },
        { "fewer than the settings", { "auto", "10", "20" }, { 10, 20, 240, 240 }, false, false },
    };
    for (const TStartCase& c : cases) {
        NewForm();
        SetString(RunKey, L"Lumivane", ArmedRunValue());
        StartUp(c.Arguments);
        EXPECT_EQ(Bounds(), c.Bounds) << c.Name;
        EXPECT_EQ(!Form->MainImage.Picture().Empty(), c.ShowsPicture) << c.Name;
        EXPECT_EQ(Layered(), c.SeeThrough) << c.Name;
        EXPECT_EQ(RunValue(), L"") << c.Name << ": every start disarms the entry";
    }
    EXPECT_TRUE(Launched().empty());
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SessionTest, APictureOpenedAloneIsSteppedThroughItsFolder)
{
    std::filesystem::current_path(Pictures->Path());
    StartUp({ "a.jpg" }); // relative, as typed in the picture's folder
    EXPECT_EQ(Form->FPicture, Pictures->File(L"a.jpg"));
    Command(L"pmNext");
    EXPECT_EQ(Form->FPicture, Pictures->File(L"b.bmp"));
}

TEST_F(SessionTest, RestoreAppliesSlotOneLaunchesTheRestAndEmptiesEverySlot)
{
    const TFrameSettings first { 10, 20, 320, 5000, 0, 1, 1, Picture(L"a.jpg") };
    const TFrameSettings third { -20, 35, 480, 10000, 1, 0, 1, Picture(L"b.bmp") };
    const TFrameSettings twentieth { 5, 6, 160, 0, 0, 0, 0, "" };
    WriteRawSlot(1, first);
    WriteRawSlot(3, third);
    WriteRawSlot(20, twentieth);
    WriteRawSlot(21, twentieth); // not a slot: left alone
    StartUp({ "auto" });
    EXPECT_EQ(Form->CaptureFrameSettings(), first);
    EXPECT_FALSE(Form->MainImage.Picture().Empty());
    EXPECT_TRUE(Layered()); // locked and hidden: the see-through rule ran
    EXPECT_EQ(Launched(), (std::vector<TFrameSettings> { third, twentieth }));
    EXPECT_EQ(Slots(), std::set<int> { 21 });
    EXPECT_TRUE(Errors.empty());
}

// The frame of a slot whose process does not start is not lost: the failure
// is shown with the system's reason, the frame goes back into its slot, the
// session end arms the entry, and the next logon starts it.
TEST_F(SessionTest, AFrameThatCannotBeLaunchedIsRestoredAtTheNextLogon)
{
    const TFrameSettings first { 10, 20, 320, 0, 0, 0, 0, "" };
    const TFrameSettings second { 300, 200, 400, 5000, 1, 0, 0, Picture(L"a.jpg") };
    const TFrameSettings third { 5, 6, 160, 0, 0, 0, 0, "" };
    WriteRawSlot(1, first);
    WriteRawSlot(2, second);
    WriteRawSlot(3, third);
    Launcher.CannotStart = second;
    StartUp({ "auto" });
    Pump();
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].rfind(L"ShellExecuteExW に失敗しました (エラー ", 0), 0u) << Errors[0];
    EXPECT_EQ(Form->CaptureFrameSettings(), first);
    EXPECT_EQ(Launched(), std::vector<TFrameSettings> { third });
    EXPECT_EQ(Slots(), std::set<int> { 2 });
    EXPECT_EQ(ReadRawSlot(2), second);

    ASSERT_EQ(QueryEndSession(), TRUE);
    EXPECT_EQ(Slots(), (std::set<int> { 1, 2 }));
    EXPECT_EQ(RunValue(), ArmedRunValue());
    Launcher.CannotStart.reset();
    NewForm();
    StartUp({ "auto" });
    Pump();
    EXPECT_EQ(Form->CaptureFrameSettings(), first);
    EXPECT_EQ(Launched(), std::vector<TFrameSettings> { second });
    EXPECT_TRUE(Slots().empty());
    EXPECT_EQ(Errors.size(), 1u);
}

TEST_F(SessionTest, RestoreWithoutSlotOneKeepsThePlainFrame)
{
    const TFrameSettings second { 300, 200, 400, 0, 0, 0, 0, Picture(L"a.jpg") };
    WriteRawSlot(2, second);
    StartUp({ "auto" });
    EXPECT_EQ(Bounds(), std::make_tuple(0L, 0L, 240L, 240L));
    EXPECT_TRUE(Form->MainImage.Picture().Empty());
    EXPECT_EQ(Launched(), std::vector<TFrameSettings> { second });
    EXPECT_TRUE(Slots().empty());
}

TEST_F(SessionTest, AnUnreadableSlotIsReportedRemovedAndTheRestoreGoesOn)
{
    struct TCase {
        int Broken;
        void (*Break)(int number);
        const wchar_t* Message;
    };
    const TCase cases[] = {
        { 1, [](int n) { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, SlotPath(n).c_str(), L"Top"); },
            L"'Top' の取得に失敗しました." },
        { 2,
            [](int n) {
                SetString(SlotPath(n), L"Base", L"320"); // a string where a number belongs
            },
            L"'Base' のデータ型が不正です." },
        { 3,
            [](int n) {
                ::RegDeleteTreeW(HKEY_CURRENT_USER, SlotPath(n).c_str());
                CreateSlotKey(n);
            },
            L"'Left' の取得に失敗しました." },
    };
    for (const TCase& c : cases) {
        NewForm();
        Errors.clear();
        std::vector<TFrameSettings> expectedLaunches;
        for (int number = 1; number <= 4; ++number) {
            TFrameSettings s { number * 10, number * 20, 240, 0, 0, 0, 0, "" };
            WriteRawSlot(number, s);
            if (number > 1 && number != c.Broken)
                expectedLaunches.push_back(s);
        }
        c.Break(c.Broken);
        StartUp({ "auto" });
        Pump();
        EXPECT_EQ(Errors, std::vector<std::wstring> { c.Message }) << "slot " << c.Broken;
        EXPECT_EQ(Launched(), expectedLaunches) << "slot " << c.Broken;
        EXPECT_TRUE(Slots().empty()) << "slot " << c.Broken;
        EXPECT_EQ(Form->Left(), c.Broken == 1 ? 0 : 10) << "slot " << c.Broken;
    }
}

// Every slot broken at once: twenty reports, each in a box of its own that
// opens only after the one before has been answered, every slot removed,
// and a plain frame.
TEST_F(SessionTest, TwentyBrokenSlotsAreReportedOneBoxAtATime)
{
    for (int number = 1; number <= 20; ++number)
        CreateSlotKey(number);
    // A real box runs a loop of its own that dispatches what is posted
    // meanwhile; this one does the same while it counts how many are open.
    int open = 0;
    int mostOpen = 0;
    Application().SetErrorDisplay([&](const std::wstring& text) {
        Errors.push_back(text);
        mostOpen = std::max(mostOpen, ++open);
        Pump(20);
        --open;
    });
    StartUp({ "auto" });
    EXPECT_TRUE(PumpUntil([&] { return Errors.size() >= 20; }));
    Pump(50);
    EXPECT_EQ(Errors, std::vector<std::wstring>(20, L"'Left' の取得に失敗しました."));
    EXPECT_EQ(mostOpen, 1);
    EXPECT_TRUE(Slots().empty());
    EXPECT_TRUE(Launched().empty());
    EXPECT_EQ(Bounds(), std::make_tuple(0L, 0L, 240L, 240L));
    EXPECT_TRUE(Form->MainImage.Picture().Empty());
    Application().SetErrorDisplay([this](const std::wstring& text) { Errors.push_back(text); });
}

TEST_F(SessionTest, ASlotWithASubkeyIsRestoredOnceAndRemovedWhole)
{
    const TFrameSettings second { 1, 2, 160, 0, 0, 0, 0, "" };
    WriteRawSlot(1, { 10, 20, 320, 0, 0, 0, 0, "" });
    WriteRawSlot(2, second);
    // Put there by hand or by another program; a slot's key that stayed
    // would start its frame again at every logon, one more each time.
    SetString(SlotPath(2) + L"\\notes", L"Picture", L"C:\\elsewhere.jpg");
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, (SlotPath(2) + L"\\notes\\deeper").c_str(), L"x",
                  REG_SZ, L"", sizeof(wchar_t)),
        ERROR_SUCCESS);
    for (int logon = 1; logon <= 2; ++logon) {
        NewForm();
        StartUp({ "auto" });
        Pump();
        EXPECT_EQ(Launched(),
            logon == 1 ? std::vector<TFrameSettings> { second } : std::vector<TFrameSettings> {})
            << "logon " << logon;
        EXPECT_TRUE(Slots().empty()) << "logon " << logon;
        EXPECT_TRUE(Errors.empty()) << "logon " << logon;
    }
}

TEST_F(SessionTest, ASlotThatCannotBeRemovedIsReportedAndNotRestored)
{
    Faulty.Failing = "Delete \\Software\\Lumivane\\2";
    const TFrameSettings third { 30, 40, 160, 0, 0, 0, 0, "" };
    WriteRawSlot(1, { 10, 20, 320, 0, 0, 0, 0, "" });
    WriteRawSlot(2, { 1, 2, 160, 0, 0, 0, 0, "" });
    WriteRawSlot(3, third);
    StartUp({ "auto" });
    Pump();
    EXPECT_EQ(
        Errors, std::vector<std::wstring> { L"'\\Software\\Lumivane\\2' の削除に失敗しました." });
    EXPECT_EQ(Launched(), std::vector<TFrameSettings> { third });
    EXPECT_EQ(Form->Left(), 10);
    EXPECT_EQ(Slots(), std::set<int> { 2 });
}

TEST_F(SessionTest, ASlotOneThatCannotBeShownDoesNotStrandTheOthers)
{
    // Its folder has gone since the frame was saved.
    const TFrameSettings second { 1, 2, 160, 0, 0, 0, 0, "" };
    WriteRawSlot(1, { 10, 20, 320, 0, 0, 0, 0, "Z:\\no such folder\\a.jpg" });
    WriteRawSlot(2, second);
    StartUp({ "auto" });
    Pump();
    EXPECT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Launched(), std::vector<TFrameSettings> { second });
    EXPECT_TRUE(Slots().empty());
}

TEST_F(SessionTest, AStartPictureThatFailsKeepsTheFrameSeeThrough)
{
    WriteText(Pictures->File(L"broken.jpg"), "plain text, renamed");
    const std::wstring broken = Pictures->File(L"broken.jpg");
    struct TCase {
        const char* Name;
        std::wstring CommandLine;
        bool FromSlot;
    };
    const TCase cases[] = {
        { "launched", L"Lumivane.exe auto 10 20 320 0 0 1 1 \"" + broken + L"\"", false },
        { "restored", L"Lumivane.exe auto", true },
    };
    for (const TCase& c : cases) {
        if (c.FromSlot)
            WriteRawSlot(1, { 10, 20, 320, 0, 0, 1, 1, win32::Narrow(broken) });
        Errors.clear();
        // Started as the process starts: the start-up reads the command line
        // and shows what it raises.
        NewForm();
        StartUp(ProgramArguments(win32::Narrow(c.CommandLine)));
        Pump();
        EXPECT_EQ(Errors, std::vector<std::wstring> { L"JPEG エラー #52." }) << c.Name;
        EXPECT_TRUE(Form->pmLock->Checked() && Form->pmFrame->Checked()) << c.Name;
        EXPECT_FALSE(Form->Bevel1.Visible()) << c.Name;
        EXPECT_TRUE(Layered()) << c.Name;
        COLORREF key = 0;
        BYTE alpha = 0;
        DWORD flags = 0;
        EXPECT_TRUE(::GetLayeredWindowAttributes(Form->Handle(), &key, &alpha, &flags)) << c.Name;
        EXPECT_EQ(std::make_tuple(key, flags), std::make_tuple(RGB(1, 0, 0), DWORD(LWA_COLORKEY)))
            << c.Name;
    }
}

// A start-up that fails shows its frame first and then the box, so the box
// is never on screen without its frame. The frames of a restore appear
// without taking the activation (one appearing while another frame's box is
// open would take the keyboard from that box); a start of the user's own
// takes it.
TEST_F(SessionTest, AStartUpThatFailsShowsItsFrameBeforeTheBox)
{
    WriteText(Pictures->File(L"broken.jpg"), "plain text, renamed");
    const std::string broken = Picture(L"broken.jpg");
    struct TCase {
        const char* Name;
        std::vector<std::string> Arguments;
        bool Activated;
    } cases[] = {
        { "one picture", { broken }, true },
        { "launched by a restore", { "auto", "10", "20", "240", "0", "0", "0", "0", broken },
            false },
    };
    for (const TCase& c : cases) {
        NewForm();
        ASSERT_FALSE(::IsWindowVisible(Form->Handle())) << c.Name;
        std::vector<bool> shownAtTheBox;
        const auto previous = Application().SetErrorDisplay([&](const std::wstring& text) {
            Errors.push_back(text);
            shownAtTheBox.push_back(::IsWindowVisible(Form->Handle()) != FALSE);
        });
        ::SetActiveWindow(nullptr);
        StartUp(c.Arguments);
        Application().SetErrorDisplay(previous);
        EXPECT_EQ(shownAtTheBox, std::vector<bool> { true }) << c.Name;
        EXPECT_TRUE(::IsWindowVisible(Form->Handle())) << c.Name;
        EXPECT_EQ(::GetActiveWindow() == Form->Handle(), c.Activated) << c.Name;
    }
}

struct TSaveCase {
    const char* Name;
    std::vector<int> Present;
    std::optional<int> Written;
    bool Arms;
};

TEST_F(SessionTest, TheSessionEndSavesIntoTheFirstFreeSlot)
{
    const TSaveCase cases[] = {
        { "nothing left over", {}, 1, true },
        { "slots 1 and 2 left over", { 1, 2 }, 3, false },
        { "a gap is filled", { 2, 3 }, 1, true },
        { "twenty slots taken",
            { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 }, std::nullopt,
            false },
    };
    const TFrameSettings state { -20, 35, 480, 10000, 1, 0, 1, Picture(L"a.jpg") };
    for (const TSaveCase& c : cases) {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, LumivaneKey);
        NewPlainForm();
        Form->ApplyFrameSettings(state);
        for (int number : c.Present)
            CreateSlotKey(number); // an empty key is a taken slot
        EXPECT_EQ(QueryEndSession(), TRUE) << c.Name;
        std::set<int> expected(c.Present.begin(), c.Present.end());
        if (c.Written) {
            expected.insert(*c.Written);
            EXPECT_EQ(ReadRawSlot(*c.Written), state) << c.Name;
        }
        EXPECT_EQ(Slots(), expected) << c.Name;
        for (int number : c.Present)
            EXPECT_FALSE(GetDword(number, L"Left"))
                << c.Name << ": slot " << number << " untouched";
        EXPECT_EQ(RunValue(), c.Arms ? ArmedRunValue() : L"") << c.Name;
        EXPECT_EQ(Form->FSavedSlot, c.Written) << c.Name;
        // The window stays as it was: another program may still refuse.
        EXPECT_TRUE(::IsWindowVisible(Form->Handle())) << c.Name;
        EXPECT_FALSE(Form->FSessionEnding) << c.Name;
    }
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SessionTest, ASecondSessionEndRewritesTheSlotOfTheFirst)
{
    Form->ApplyFrameSettings({ 10, 20, 320, 0, 0, 0, 0, "" });
    ASSERT_EQ(QueryEndSession(), TRUE);
    ASSERT_EQ(Slots(), std::set<int> { 1 });
    // The end was cancelled by another program; the frame moves on, a
    // later frame started meanwhile disarmed the entry, and a frame of
    // another process saved into slot 2.
    // Dragged: the window system's move loop ends with WM_EXITSIZEMOVE.
    Form->SetPosition(50, 60);
    ::SendMessageW(Form->Handle(), WM_EXITSIZEMOVE, 0, 0);
    SetString(RunKey, L"Lumivane", L"");
    CreateSlotKey(2);
    ASSERT_EQ(QueryEndSession(), TRUE);
    EXPECT_EQ(Slots(), (std::set<int> { 1, 2 }));
    EXPECT_EQ(ReadRawSlot(1).Left, 50);
    EXPECT_EQ(RunValue(), ArmedRunValue()); // armed again for the next logon
    EXPECT_EQ(Form->FSavedSlot, 1);
}

TEST_F(SessionTest, OnlyTheSessionEndSaves)
{
    bool canClose = false;
    Form->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_TRUE(Slots().empty());
    Form->FSessionEnding = true;
    canClose = false;
    Form->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_FALSE(Form->FSessionEnding);
    EXPECT_EQ(Slots(), std::set<int> { 1 });
}

TEST_F(SessionTest, ExitFromTheMenuWritesNoSlot)
{
    Command(L"pmExit");
    EXPECT_FALSE(Form->HandleAllocated());
    EXPECT_TRUE(Slots().empty());
    EXPECT_EQ(RunValue(), L"");
}

TEST_F(SessionTest, TheHiddenCommandSavesOnceAndCloses)
{
    Form->ApplyFrameSettings({ 10, 20, 320, 0, 0, 0, 0, "" });
    CreateSlotKey(1);
    Command(L"pmDebug");
    EXPECT_FALSE(Form->HandleAllocated());
    EXPECT_EQ(Slots(), (std::set<int> { 1, 2 }));
    EXPECT_EQ(ReadRawSlot(2).Base, 320);
    EXPECT_EQ(RunValue(), L"");
}

TEST_F(SessionTest, AFailedSaveRefusesTheSessionEndAndKeepsTheFrame)
{
    NewPlainForm();
    Faulty.FailingEvery = "Write ";
    EXPECT_EQ(QueryEndSession(), FALSE);
    EXPECT_EQ(Errors, std::vector<std::wstring> { L"'Left' の設定に失敗しました." });
    EXPECT_TRUE(::IsWindowVisible(Form->Handle()));
    EXPECT_FALSE(Form->FSessionEnding);
    // The hidden command: the window stays open.
    Command(L"pmDebug");
    EXPECT_TRUE(Form->HandleAllocated());
    EXPECT_EQ(Errors.size(), 2u);
    // The keys the two saves claimed stay, empty; the next logon reports and
    // removes them. Once the store works again, the next session end goes
    // through into a slot of its own.
    EXPECT_EQ(Slots(), (std::set<int> { 1, 2 }));
    EXPECT_EQ(RunValue(), L"");
    Faulty.FailingEvery.clear();
    EXPECT_EQ(QueryEndSession(), TRUE);
    EXPECT_EQ(Slots(), (std::set<int> { 1, 2, 3 }));
    EXPECT_EQ(ReadRawSlot(3), Form->CaptureFrameSettings());
    EXPECT_EQ(RunValue(), L"");
}

TEST_F(SessionTest, ASlotOneThatCannotBeCreatedSavesNothingAndArmsNothing)
{
    // Armed without a slot, the next logon would start an empty frame.
    Faulty.Failing = "Create \\Software\\Lumivane\\1";
    EXPECT_EQ(QueryEndSession(), TRUE); // silently: the session may end
    EXPECT_TRUE(Slots().empty());
    EXPECT_EQ(RunValue(), L"");
    EXPECT_EQ(Form->FSavedSlot, std::nullopt);
    EXPECT_TRUE(Errors.empty());
}

TEST_F(SessionTest, TheEndOfTheSessionLeavesTheLoopWithoutAnotherCloseQuery)
{
    bool asked = false;
    Form->OnCloseQuery = [&](bool&) { asked = true; };
    MSG quit {};
    ::SendMessageW(Form->Handle(), WM_ENDSESSION, FALSE, 0);
    EXPECT_FALSE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    ::SendMessageW(Form->Handle(), WM_ENDSESSION, TRUE, 0);
    EXPECT_TRUE(::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(Form->HandleAllocated());
}

} // namespace
} // namespace test
} // namespace lumivane
