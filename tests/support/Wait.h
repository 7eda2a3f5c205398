#pragma once

// The one bounded wait of the tests: a condition is asked again and again
// until it holds or the time is up, never waited for with a fixed pause.

#include <chrono>
#include <functional>
#include <thread>

namespace lumivane::test {

using namespace std::chrono_literals;

// Asks `done` until it holds or `bound` has passed, and says whether it holds.
// Between two questions it runs `between` with the time left (the tests inside
// Wine dispatch their messages there), or else pauses a millisecond.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 5s,
    const std::function<void(std::chrono::milliseconds left)>& between = {})
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return false;
        if (between)
            between(std::chrono::ceil<std::chrono::milliseconds>(end - now));
        else
            std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace lumivane::test
