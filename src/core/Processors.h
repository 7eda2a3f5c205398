#pragma once

namespace lumivane {

// The number of cores this process may run on, at least 1. A process pinned
// to fewer cores than the machine has (an affinity mask, a container's CPU
// set) counts only those, so work is not split into more threads than can
// run at once. The Windows side lives in src/platform/win32/Processors.cpp,
// so the core itself includes no Windows header.
int UsableCores();

} // namespace lumivane
