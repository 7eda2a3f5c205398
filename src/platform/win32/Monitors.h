#pragma once

#include "Placement.h"

#include <vector>

namespace lumivane::win32 {

// The work area (the monitor without its task bars) of every monitor
// attached to the desktop, the primary one first.
std::vector<TRect> MonitorWorkAreas();

// The window system's monitors as the placement of frames sees them.
class TSystemWorkAreas final : public TWorkAreaSource {
public:
    std::vector<TRect> WorkAreas() const override { return MonitorWorkAreas(); }
};

// The one the program uses; it holds nothing, so every frame may share it.
const TSystemWorkAreas& SystemWorkAreas();

} // namespace lumivane::win32
