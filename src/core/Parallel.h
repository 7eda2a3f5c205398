#pragma once

#include <functional>

namespace lumivane {

// Runs task(0) … task(count - 1) at once: task 0 on the calling thread, each
// other on a thread of its own, started on a core of its own (not the calling
// thread's) while the process has enough. When the system has no thread to
// spare (too many threads, or too little memory for a stack), the tasks left
// run here, one after another, so the result is the same, only later. Every
// thread is joined before this returns; then the failure of the
// lowest-numbered task that failed is passed on.
void RunInParallel(int count, const std::function<void(int)>& task);

} // namespace lumivane
