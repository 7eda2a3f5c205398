// A helper for the monitors' end-to-end test, run under the same Wine prefix
// as the frames. It changes the monitors the way the display settings do,
// through ChangeDisplaySettingsExW, so the system tells every window with
// WM_DISPLAYCHANGE (a change made on the X side with xrandr reaches the
// monitor list but sends no message):
//   lumivane-display list                   one line per monitor: its device,
//                                           "x y width height" of the monitor
//                                           and of its work area, "primary"
//   lumivane-display frames                 "x y width height" of every shown
//                                           frame, in the system's coordinates
//   lumivane-display detach DEVICE          turns the monitor off
//   lumivane-display attach DEVICE W H X Y  turns it on at W x H, its top-left
//                                           corner at X, Y
// A change is written for every device first and then applied at once, as
// the display settings do; the status is the system's DISP_CHANGE code.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>
#include <windows.h>

namespace {

BOOL CALLBACK PrintMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM)
{
    MONITORINFOEXW info {};
    info.cbSize = sizeof info;
    if (!::GetMonitorInfoW(monitor, &info)) {
        std::fwprintf(stderr, L"GetMonitorInfoW failed: %lu\n", ::GetLastError());
        return TRUE;
    }
    const RECT& m = info.rcMonitor;
    const RECT& w = info.rcWork;
    std::wprintf(L"%ls %ld %ld %ld %ld %ld %ld %ld %ld%ls\n", info.szDevice, m.left, m.top,
        m.right - m.left, m.bottom - m.top, w.left, w.top, w.right - w.left, w.bottom - w.top,
        (info.dwFlags & MONITORINFOF_PRIMARY) ? L" primary" : L"");
    return TRUE;
}

BOOL CALLBACK PrintFrame(HWND window, LPARAM)
{
    wchar_t name[32] = {};
    ::GetClassNameW(window, name, 32);
    RECT r {};
    if (std::wcscmp(name, L"TMainForm") == 0 && ::IsWindowVisible(window)
        && ::GetWindowRect(window, &r))
        std::wprintf(L"%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
    return TRUE;
}

// Writes the device's new mode without applying it, then applies every
// written change together.
int Change(const wchar_t* device, DEVMODEW& mode)
{
    mode.dmSize = sizeof mode;
    LONG written = ::ChangeDisplaySettingsExW(
        device, &mode, nullptr, CDS_UPDATEREGISTRY | CDS_NORESET, nullptr);
    if (written != DISP_CHANGE_SUCCESSFUL) {
        std::fwprintf(stderr, L"ChangeDisplaySettingsExW(%ls) gave %ld\n", device, written);
        return 1;
    }
    LONG applied = ::ChangeDisplaySettingsExW(nullptr, nullptr, nullptr, 0, nullptr);
    if (applied != DISP_CHANGE_SUCCESSFUL) {
        std::fwprintf(stderr, L"applying the change gave %ld\n", applied);
        return 1;
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"list" && argc == 2) {
        ::EnumDisplayMonitors(nullptr, nullptr, PrintMonitor, 0);
        return 0;
    }
    if (command == L"frames" && argc == 2) {
        ::EnumWindows(PrintFrame, 0);
        return 0;
    }
    DEVMODEW mode {};
    mode.dmFields = DM_POSITION | DM_PELSWIDTH | DM_PELSHEIGHT;
    if (command == L"detach" && argc == 3)
        // A size of 0 x 0 is how the display settings turn a monitor off.
        return Change(argv[2], mode);
    if (command == L"attach" && argc == 7) {
        mode.dmPelsWidth = static_cast<DWORD>(_wtoi(argv[3]));
        mode.dmPelsHeight = static_cast<DWORD>(_wtoi(argv[4]));
        mode.dmPosition.x = _wtoi(argv[5]);
        mode.dmPosition.y = _wtoi(argv[6]);
        return Change(argv[2], mode);
    }
    std::fwprintf(stderr,
        L"usage: lumivane-display list | frames | detach DEVICE | attach DEVICE W H X Y\n");
    return 64;
}
