// The frame as monitors come and go, inside Wine: the messages the system
// sends (WM_DISPLAYCHANGE, WM_SETTINGCHANGE for the work area, the end of a
// drag, WM_DPICHANGED) arrive through the window procedure, and the monitors
// the frame sees are a list of the test's own, since Wine's display is one
// monitor here (tests/e2e/monitors.sh has two real ones).
#include "MainUnit1.h"
#include "RegistryStore.h"
#include "Shell.h"
#include "TestSupport.h"
#include "Unicode.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

namespace lumivane::test {
namespace {

constexpr TRect Primary { 0, 0, 1280, 984 };
constexpr TRect RightMonitor { 1280, 0, 3200, 1080 };
// Left of the primary a monitor has negative coordinates.
constexpr TRect LeftMonitor { -1280, 0, 0, 1024 };

class TListedWorkAreas final : public TWorkAreaSource {
public:
    std::vector<TRect> WorkAreas() const override { return Areas; }
    std::vector<TRect> Areas { Primary, RightMonitor };
};

class MonitorsTest : public TDisplaysTest {
protected:
    void SetUp() override
    {
        Form = std::make_unique<TMainForm>(FRegistry, FLauncher, win32::Application(), Monitors);
        Form->StartUp({});
        Pump();
    }
    void TearDown() override
    {
        Form.reset();
        Pump();
        EXPECT_TRUE(Errors.empty());
    }

    // Restored with its home on the right monitor, which is then detached.
    void StartAwayFromHome()
    {
        Monitors.Areas = { Primary, RightMonitor };
        Form->ApplyFrameSettings({ 2000, 500, 480, 0, 0, 0, 0, "" });
        Monitors.Areas = { Primary };
        DisplayChanged();
        ASSERT_EQ(Bounds(), std::make_tuple(800L, 500L, 480L, 480L));
    }
    void DisplayChanged() const { ::SendMessageW(Form->Handle(), WM_DISPLAYCHANGE, 24, 0); }
    // A drag as the window system's move loop makes it: the window moves
    // while the button is held, and the loop's end is reported.
    void DragTo(int left, int top) const
    {
        ::SendMessageW(Form->Handle(), WM_ENTERSIZEMOVE, 0, 0);
        ::SetWindowPos(
            Form->Handle(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ::SendMessageW(Form->Handle(), WM_EXITSIZEMOVE, 0, 0);
    }
    std::tuple<long, long, long, long> Bounds() const
    {
        RECT r {};
        ::GetWindowRect(Form->Handle(), &r);
        return { r.left, r.top, r.right - r.left, r.bottom - r.top };
    }
    std::tuple<int, int> SavedPlace() const
    {
        TFrameSettings settings = Form->CaptureFrameSettings();
        return { settings.Left, settings.Top };
    }
    void Command(std::wstring_view name) const
    {
        ::SendMessageW(Form->Handle(), WM_COMMAND, Form->MenuItem(name).Command(), 0);
    }

    TListedWorkAreas Monitors;
    win32::TRegistryStore FRegistry;
    win32::TShellFrameLauncher FLauncher;
    std::unique_ptr<TMainForm> Form;
};

TEST_F(MonitorsTest, AFrameLeavesAMonitorThatGoesAndComesHomeWhenItIsBack)
{
    // Restored at a logon without its monitor: shown on the primary, at the
    // place nearest its home, and the session would save the home.
    Monitors.Areas = { Primary };
    Form->ApplyFrameSettings({ 2000, 500, 480, 0, 0, 0, 0, "" });
    EXPECT_EQ(Bounds(), std::make_tuple(800L, 500L, 480L, 480L));
    EXPECT_EQ(SavedPlace(), std::make_tuple(2000, 500));

    Monitors.Areas = { Primary, RightMonitor };
    DisplayChanged();
    EXPECT_EQ(Bounds(), std::make_tuple(2000L, 500L, 480L, 480L)) << "attached: home";

    // A task bar that grew over the right monitor's half leaves 40 pixels
    // of the frame on it: away again, and home once the task bar is back.
    Monitors.Areas = { Primary, TRect { 1280, 0, 2040, 1080 } };
    ::SendMessageW(Form->Handle(), WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    EXPECT_EQ(Bounds(), std::make_tuple(1560L, 500L, 480L, 480L)) << "work area shrunk";
    Monitors.Areas = { Primary, RightMonitor };
    // Another setting changes no work area, and is no reason to look.
    ::SendMessageW(Form->Handle(), WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
    EXPECT_EQ(Bounds(), std::make_tuple(1560L, 500L, 480L, 480L)) << "the wallpaper";
    ::SendMessageW(Form->Handle(), WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
    EXPECT_EQ(Bounds(), std::make_tuple(2000L, 500L, 480L, 480L)) << "work area back";
    EXPECT_EQ(SavedPlace(), std::make_tuple(2000, 500));

    // The system's own gathering of windows from a monitor that went is not
    // the user's move: the display change puts the frame where its home
    // allows.
    Monitors.Areas = { Primary };
    ::SetWindowPos(Form->Handle(), nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    DisplayChanged();
    EXPECT_EQ(Bounds(), std::make_tuple(800L, 500L, 480L, 480L)) << "detached";
    EXPECT_EQ(SavedPlace(), std::make_tuple(2000, 500));
}

TEST_F(MonitorsTest, AFrameOnAMonitorLeftOfThePrimaryComesToItsLeftEdgeAndGoesHome)
{
    Monitors.Areas = { Primary, LeftMonitor };
    Form->ApplyFrameSettings({ -1000, 200, 320, 0, 0, 0, 0, "" });
    ASSERT_EQ(Bounds(), std::make_tuple(-1000L, 200L, 320L, 320L));

    Monitors.Areas = { Primary };
    DisplayChanged();
    EXPECT_EQ(Bounds(), std::make_tuple(0L, 200L, 320L, 320L)) << "detached";
    Monitors.Areas = { Primary, LeftMonitor };
    DisplayChanged();
    EXPECT_EQ(Bounds(), std::make_tuple(-1000L, 200L, 320L, 320L)) << "attached: home";
    EXPECT_EQ(SavedPlace(), std::make_tuple(-1000, 200));
}

TEST_F(MonitorsTest, AFrameDraggedWhileAwayStaysWhereTheUserPutIt)
{
    StartAwayFromHome();
    // A click without a move starts and ends the move loop too: still away.
    DragTo(800, 500);
    EXPECT_EQ(SavedPlace(), std::make_tuple(2000, 500)) << "a click";

    DragTo(50, 60);
    EXPECT_EQ(SavedPlace(), std::make_tuple(50, 60));
    Monitors.Areas = { Primary, RightMonitor };
    DisplayChanged();
    EXPECT_EQ(Bounds(), std::make_tuple(50L, 60L, 480L, 480L));
    EXPECT_EQ(SavedPlace(), std::make_tuple(50, 60));
}

TEST_F(MonitorsTest, ADragThatLeavesLessThanACornerOnTheScreenEndsWhereItCanBeReached)
{
    Monitors.Areas = { Primary };
    Form->ApplyFrameSettings({ 100, 100, 240, 0, 0, 0, 0, "" });
    // Grabbed by its last pixels and let go with 20 x 20 of it on the
    // primary's bottom-right corner.
    DragTo(1260, 964);
    EXPECT_EQ(Bounds(), std::make_tuple(1040L, 744L, 240L, 240L));
    EXPECT_EQ(SavedPlace(), std::make_tuple(1040, 744));
}

TEST_F(MonitorsTest, ASizeChangeWhileAwayMakesItsPlaceTheHome)
{
    StartAwayFromHome();
    // 160 about the centre of where it is shown, (1040, 740).
    Command(L"pmSize0");
    EXPECT_EQ(Bounds(), std::make_tuple(960L, 660L, 160L, 160L));
    EXPECT_EQ(Form->CaptureFrameSettings().Base, 160);
    EXPECT_EQ(SavedPlace(), std::make_tuple(960, 660));
    Monitors.Areas = { Primary, RightMonitor };
    DisplayChanged();
    EXPECT_EQ(Bounds(), std::make_tuple(960L, 660L, 160L, 160L));
}

TEST_F(MonitorsTest, AFrameCrossingToAMonitorOfAnotherScaleKeepsItsSideInDevicePixels)
{
    TSandbox box;
    WriteBmp(box.File(L"wide.bmp"), 800, 600, RGB(10, 200, 30));
    Form->ApplyFrameSettings({ 1100, 100, 480, 0, 0, 0, 0, win32::Narrow(box.File(L"wide.bmp")) });
    const auto picture = std::make_tuple(Form->MainImage.Left(), Form->MainImage.Top(),
        Form->MainImage.Width(), Form->MainImage.Height());
    ASSERT_EQ(picture, std::make_tuple(0, 60, 480, 360));
    HBITMAP shown = Form->MainImage.Picture().Handle();

    // Dragged onto a monitor of twice the scale: the system suggests the
    // side doubled, about where the frame is.
    DragTo(1300, 100);
    RECT suggested { 1060, -140, 2020, 820 };
    ::SendMessageW(
        Form->Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(Bounds(), std::make_tuple(1300L, 100L, 480L, 480L));
    EXPECT_EQ(Form->FBase, 480);
    EXPECT_EQ(std::make_tuple(Form->MainImage.Left(), Form->MainImage.Top(),
                  Form->MainImage.Width(), Form->MainImage.Height()),
        picture);
    EXPECT_EQ(Form->MainImage.Picture().Handle(), shown) << "not resampled again";
    EXPECT_EQ(SavedPlace(), std::make_tuple(1300, 100));
}

} // namespace
} // namespace lumivane::test
