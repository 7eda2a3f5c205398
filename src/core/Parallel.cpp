#include "Parallel.h"

#include "Processors.h"

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace lumivane {

void RunInParallel(int count, const std::function<void(int)>& task)
{
    std::vector<std::exception_ptr> errors(count);
    auto run = [&](int k) {
        try {
            task(k);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    // Each thread starts on a core of its own while there are enough, away
    // from this one's, instead of waiting beside it for the scheduler to
    // spread them (which some never do).
    const std::vector<int> cores = OtherUsableCores();
    std::vector<std::thread> workers;
    struct TJoinAll {
        std::vector<std::thread>& Workers;
        ~TJoinAll()
        {
            for (auto& worker : Workers)
                worker.join();
        }
    };
    {
        const TJoinAll joinAll { workers };
        workers.reserve(count > 1 ? count - 1 : 0);
        int k = 1;
        try {
            for (; k < count; ++k) {
                const int core
                    = cores.empty() ? -1 : cores[static_cast<std::size_t>(k - 1) % cores.size()];
                // The thread moves itself before its task: moved from here,
                // it may already have run part of it beside this one.
                workers.emplace_back([&run, k, core] {
                    if (core >= 0)
                        MoveThisThreadTo(core);
                    run(k);
                });
            }
        } catch (const std::system_error&) {
        }
        if (count > 0)
            run(0);
        for (; k < count; ++k)
            run(k);
    }
    for (const auto& error : errors)
        if (error)
            std::rethrow_exception(error);
}

} // namespace lumivane
