// A helper for the session's end-to-end test, run under the same Wine prefix
// as the frames:
//   lumivane-race COUNT   waits until COUNT frames are shown, then has all of
//                         them run the hidden save-and-exit command at the same
//                         instant: one thread per frame waits on one named
//                         event, and setting it releases every post at once
// It prints how many frames it released.
#include "Handle.h"
#include "Menu.h"
#include "Wait.h"

#include <cstdio>
#include <cwchar>
#include <thread>
#include <vector>
#include <windows.h>

namespace {

using namespace lumivane::win32;
using namespace std::chrono_literals;

UINT SaveAndExitCommand()
{
    for (const auto& item : ParseMenuDescription(LoadTextResource(L"POPUPMENU1")))
        if (item.Name == "pmDebug")
            return item.Command;
    return 0;
}

BOOL CALLBACK AddFrame(HWND window, LPARAM data)
{
    wchar_t name[32] = {};
    ::GetClassNameW(window, name, 32);
    if (std::wcscmp(name, L"TMainForm") == 0 && ::IsWindowVisible(window))
        // NOLINTNEXTLINE(performance-no-int-to-ptr): EnumWindows hands our pointer back so.
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
    return TRUE;
}

std::vector<HWND> Frames()
{
    std::vector<HWND> frames;
    ::EnumWindows(AddFrame, reinterpret_cast<LPARAM>(&frames));
    return frames;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fwprintf(stderr, L"usage: lumivane-race COUNT\n");
        return 64;
    }
    const std::size_t count = static_cast<std::size_t>(_wtoi(argv[1]));
    UINT command = SaveAndExitCommand();
    if (command == 0) {
        std::fwprintf(stderr, L"no item pmDebug in the menu\n");
        return 1;
    }
    // A frame is shown only after its start-up, so every frame counted here
    // has already disarmed the automatic start.
    std::vector<HWND> frames;
    lumivane::test::WaitUntil(
        [&] { return (frames = Frames()).size() >= count; }, 30s, [](auto) { ::Sleep(50); });
    if (frames.size() != count) {
        std::fwprintf(stderr, L"%zu frames shown, not %zu\n", frames.size(), count);
        return 2;
    }

    // Manual reset: one SetEvent releases every waiter together.
    TUniqueKernelHandle startEvent(::CreateEventW(nullptr, TRUE, FALSE, L"LumivaneRaceStart"));
    TUniqueKernelHandle readySemaphore(
        ::CreateSemaphoreW(nullptr, 0, static_cast<LONG>(count), nullptr));
    HANDLE start = startEvent.get();
    HANDLE ready = readySemaphore.get();
    std::vector<std::thread> posters;
    posters.reserve(frames.size());
    for (HWND frame : frames)
        posters.emplace_back([=] {
            ::ReleaseSemaphore(ready, 1, nullptr);
            ::WaitForSingleObject(start, INFINITE);
            ::PostMessageW(frame, WM_COMMAND, command, 0);
        });
    // Every poster has started; one that has not reached its wait yet finds
    // the event set and posts at once, as the manual-reset event stays set.
    for (std::size_t i = 0; i < count; ++i)
        ::WaitForSingleObject(ready, INFINITE);
    ::SetEvent(start);
    for (std::thread& poster : posters)
        poster.join();
    std::printf("released %zu\n", count);
    return 0;
}
