#include "Parallel.h"

#include "Processors.h"

#include <exception>
#include <future>
#include <system_error>
#include <utility>

namespace lumivane {

TThreadPlacer::TThreadPlacer()
    : FCores(OtherUsableCores())
{
}

std::thread TThreadPlacer::Start(std::function<void()> body)
{
    const int core = FCores.empty() ? -1 : FCores[FNext++ % FCores.size()];
    // The thread waits until its maker has moved it, or could not; then it
    // runs where it was moved, free to leave that core again, or moves itself.
    // (A promise rather than an atomic's wait: mingw's libstdc++ lost that
    // wake-up now and then under Wine, and the thread waited for good.)
    std::promise<bool> placed;
    std::thread thread([core, pinned = placed.get_future(), body = std::move(body)]() mutable {
        if (pinned.get())
            ReleaseThisThread();
        else if (core >= 0)
            MoveThisThreadTo(core);
        body();
    });
    placed.set_value(core >= 0 && PinThread(thread, core));
    return thread;
}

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
    TThreadPlacer placer;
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
            for (; k < count; ++k)
                workers.push_back(placer.Start([&run, k] { run(k); }));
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
