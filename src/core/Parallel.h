#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace lumivane {

// Starts threads on cores of their own, away from the core of the thread that
// made the placer, one core after another while the process has enough (then
// round again). Each new thread is moved to its core before it runs its
// body: by its maker at once where the system can (PinThread), otherwise by
// itself, once it first runs beside its maker (see MoveThisThreadTo); either
// way it waits for that before its body, which would otherwise start beside
// its maker, where some schedulers leave it.
class TThreadPlacer {
public:
    TThreadPlacer();

    // Throws std::system_error when the system has no thread to spare.
    std::thread Start(std::function<void()> body);

private:
    std::vector<int> FCores;
    std::size_t FNext = 0;
};

// Runs task(0) … task(count - 1) at once: task 0 on the calling thread, each
// other on a thread of its own, placed by a TThreadPlacer. When the system
// has no thread to spare (too many threads, or too little memory for a
// stack), the tasks left run here, one after another, so the result is the
// same, only later. Every thread is joined before this returns; then the
// failure of the lowest-numbered task that failed is passed on.
void RunInParallel(int count, const std::function<void(int)>& task);

} // namespace lumivane
