#include "Monitors.h"

#include <windows.h>

namespace lumivane::win32 {

namespace {

BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    MONITORINFO info {};
    info.cbSize = sizeof info;
    if (::GetMonitorInfoW(monitor, &info)) {
        const RECT& work = info.rcWork;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): EnumDisplayMonitors hands our pointer back so.
        reinterpret_cast<std::vector<TRect>*>(data)->push_back(
            TRect { work.left, work.top, work.right, work.bottom });
    }
    return TRUE;
}

} // namespace

std::vector<TRect> MonitorWorkAreas()
{
    std::vector<TRect> areas;
    ::EnumDisplayMonitors(nullptr, nullptr, AddWorkArea, reinterpret_cast<LPARAM>(&areas));
    return areas;
}

} // namespace lumivane::win32
