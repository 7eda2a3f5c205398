#pragma once

// Narrowing the cores a test runs on for the length of a test, through the
// core's own primitives (Processors.h).

#include "Processors.h"

#include <vector>

namespace lumivane::test {

// Narrows the process to the given cores until the end of the scope, then
// allows what was allowed before.
class TPinned {
public:
    explicit TPinned(const std::vector<int>& cores)
        : FBefore(ProcessCores())
        , FPinned(SetProcessCores(cores))
    {
    }
    ~TPinned() { SetProcessCores(FBefore); }
    TPinned(const TPinned&) = delete;
    TPinned& operator=(const TPinned&) = delete;
    bool Pinned() const { return FPinned; }

private:
    std::vector<int> FBefore;
    bool FPinned;
};

} // namespace lumivane::test
