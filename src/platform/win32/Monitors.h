#pragma once

#include "Placement.h"

#include <vector>

namespace lumivane::win32 {

// The work area (the monitor without its task bars) of every monitor
// attached to the desktop, the primary one among them.
std::vector<TRect> MonitorWorkAreas();

} // namespace lumivane::win32
