#include "Monitors.h"

#include <windows.h>

#include <algorithm>

namespace lumivane::win32 {

namespace {

struct TFoundArea {
    TRect Area;
    bool Primary = false;
};

BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    MONITORINFO info {};
    info.cbSize = sizeof info;
    // A monitor removed between the enumeration and this call has no
    // information any more, and no frame can be placed on it either.
    if (::GetMonitorInfoW(monitor, &info)) {
        const RECT& work = info.rcWork;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): EnumDisplayMonitors hands our pointer back so.
        reinterpret_cast<std::vector<TFoundArea>*>(data)->push_back(
            TFoundArea { TRect { work.left, work.top, work.right, work.bottom },
                (info.dwFlags & MONITORINFOF_PRIMARY) != 0 });
    }
    return TRUE;
}

} // namespace

std::vector<TRect> MonitorWorkAreas()
{
    std::vector<TFoundArea> found;
    // A failure leaves the list empty, and an empty list moves no frame.
    ::EnumDisplayMonitors(nullptr, nullptr, AddWorkArea, reinterpret_cast<LPARAM>(&found));
    // The primary first: of two equally near monitors, a frame goes there.
    std::stable_partition(
        found.begin(), found.end(), [](const TFoundArea& area) { return area.Primary; });
    std::vector<TRect> areas;
    areas.reserve(found.size());
    for (const TFoundArea& area : found)
        areas.push_back(area.Area);
    return areas;
}

const TSystemWorkAreas& SystemWorkAreas()
{
    static const TSystemWorkAreas areas;
    return areas;
}

} // namespace lumivane::win32
