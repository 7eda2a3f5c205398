// A helper for the end-to-end tests, run under the same Wine prefix as the
// frame:
//   lumivane-post command NAME     posts the menu command of item NAME (as
//                                  named in the menu description) to the frame
//   lumivane-post keys NAME        prints the keys (xdotool's names) that walk
//                                  the open context menu to item NAME: Down for
//                                  each shown item up to it, Right into a
//                                  submenu, whose first item is then selected
//   lumivane-post drop PATH        drops the file or folder PATH (a full path)
//                                  onto the frame, as a drag from Explorer does
//   lumivane-post info             prints "left top width height layered key flags"
//   lumivane-post target L T W H RRGGBB LOG
//                                  shows a window of that colour below every
//                                  other one and appends "click X Y" to LOG for
//                                  each left click it receives
//   lumivane-post record LOG ARG...
//                                  appends "arg <ARG>" to LOG (UTF-8) for each
//                                  argument it was started with: the handler a
//                                  test registers for a file type
#include "Handle.h"
#include "Menu.h"
#include "Unicode.h"
#include "Wait.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>
#include <windows.h>
#include <windowsx.h>

#include <shlobj.h>

namespace {

using namespace lumivane::win32;
using namespace std::chrono_literals;

HWND FindFrame()
{
    HWND frame = nullptr;
    if (lumivane::test::WaitUntil(
            [&] { return (frame = ::FindWindowW(L"TMainForm", nullptr)) != nullptr; }, 5s,
            [](auto) { ::Sleep(100); }))
        return frame;
    std::fwprintf(stderr, L"no frame window\n");
    return nullptr;
}

int PostCommand(const std::wstring& name)
{
    for (const auto& item : ParseMenuDescription(LoadTextResource(L"POPUPMENU1"))) {
        if (Widen(item.Name) != name)
            continue;
        HWND frame = FindFrame();
        if (!frame)
            return 2;
        ::PostMessageW(frame, WM_COMMAND, item.Command, 0);
        return 0;
    }
    std::fwprintf(stderr, L"no menu item %ls\n", name.c_str());
    return 1;
}

int PrintKeys(const std::wstring& name)
{
    // The place of the item last seen at each depth among the items a person
    // sees there (hidden items and separators take no key press).
    std::vector<int> places;
    for (const auto& item : ParseMenuDescription(LoadTextResource(L"POPUPMENU1"))) {
        const auto depth = static_cast<std::size_t>(item.Depth);
        places.resize(depth + 1);
        if (item.Hidden || item.Caption == "-")
            continue;
        ++places[depth];
        if (Widen(item.Name) != name)
            continue;
        std::string keys;
        for (std::size_t level = 0; level <= depth; ++level) {
            if (level > 0)
                keys += "Right ";
            for (int press = level > 0 ? 1 : 0; press < places[level]; ++press)
                keys += "Down ";
        }
        if (!keys.empty())
            keys.pop_back();
        std::printf("%s\n", keys.c_str());
        return 0;
    }
    std::fwprintf(stderr, L"no shown menu item %ls\n", name.c_str());
    return 1;
}

// The shell hands a drop over as a DROPFILES block followed by the wide
// paths, posted as WM_DROPFILES. The block has to lie in the frame's own
// memory, where DragQueryFileW reads it, so it is written there. The frame's
// DragFinish cannot give back memory that its heap did not hand out: the
// page stays until the frame ends, which a test can afford.
int Drop(const std::wstring& path)
{
    HWND frame = FindFrame();
    if (!frame)
        return 2;
    // Explorer drops only onto windows that take dropped files.
    if (!(::GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) {
        std::fwprintf(stderr, L"the frame takes no dropped files\n");
        return 3;
    }
    DWORD processId = 0;
    ::GetWindowThreadProcessId(frame, &processId);
    TUniqueKernelHandle process(
        ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, processId));
    if (!process) {
        std::fwprintf(stderr, L"cannot open the frame's process\n");
        return 2;
    }
    std::vector<char> block(sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t), 0);
    auto* header = reinterpret_cast<DROPFILES*>(block.data());
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    std::memcpy(block.data() + sizeof(DROPFILES), path.c_str(), path.size() * sizeof(wchar_t));
    void* remote = ::VirtualAllocEx(
        process.get(), nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!remote || !::WriteProcessMemory(process.get(), remote, block.data(), block.size(), nullptr)
        || !::PostMessageW(frame, WM_DROPFILES, reinterpret_cast<WPARAM>(remote), 0)) {
        std::fwprintf(stderr, L"cannot drop onto the frame (%lu)\n", ::GetLastError());
        return 2;
    }
    return 0;
}

int Info()
{
    HWND frame = FindFrame();
    if (!frame)
        return 2;
    RECT rect {};
    ::GetWindowRect(frame, &rect);
    bool layered = (::GetWindowLongW(frame, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
    COLORREF key = 0;
    BYTE alpha = 0;
    DWORD flags = 0;
    if (layered)
        ::GetLayeredWindowAttributes(frame, &key, &alpha, &flags);
    std::printf("%ld %ld %ld %ld %d %06lx %lu\n", rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, layered ? 1 : 0, static_cast<unsigned long>(key),
        static_cast<unsigned long>(flags));
    return 0;
}

COLORREF TargetColour;
std::wstring TargetLog;

LRESULT CALLBACK TargetProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        HBRUSH brush = ::CreateSolidBrush(TargetColour);
        ::FillRect(dc, &paint.rcPaint, brush);
        ::DeleteObject(brush);
        ::EndPaint(window, &paint);
        return 0;
    }
    case WM_LBUTTONDOWN:
        if (FILE* log = _wfopen(TargetLog.c_str(), L"a")) {
            std::fprintf(log, "click %d %d\n", GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            std::fclose(log);
        }
        return 0;
    case WM_WINDOWPOSCHANGING: {
        // Stay below everything, also when clicked.
        auto* position = reinterpret_cast<WINDOWPOS*>(lParam); // NOLINT(performance-no-int-to-ptr)
        position->hwndInsertAfter = HWND_BOTTOM;
        position->flags &= ~SWP_NOZORDER;
        break;
    }
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

int Target(int left, int top, int width, int height, const wchar_t* colour, const wchar_t* log)
{
    unsigned long rgb = std::wcstoul(colour, nullptr, 16);
    TargetColour = RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
    TargetLog = log;
    WNDCLASSW windowClass {};
    windowClass.lpfnWndProc = TargetProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = L"LumivaneTarget";
    ::RegisterClassW(&windowClass);
    HWND window
        = ::CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, L"LumivaneTarget", L"target",
            WS_POPUP, left, top, width, height, nullptr, nullptr, windowClass.hInstance, nullptr);
    ::ShowWindow(window, SW_SHOWNOACTIVATE);
    ::SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&message);
    return 0;
}

// Each argument on a line of its own, written in one piece, so a reader
// polling the log never sees half a record.
int Record(const wchar_t* log, int count, wchar_t** arguments)
{
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "arg " + Narrow(arguments[i]) + "\n";
    FILE* file = _wfopen(log, L"ab");
    if (!file)
        return 2;
    std::fwrite(lines.data(), 1, lines.size(), file);
    std::fclose(file);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"command" && argc == 3)
        return PostCommand(argv[2]);
    if (mode == L"keys" && argc == 3)
        return PrintKeys(argv[2]);
    if (mode == L"drop" && argc == 3)
        return Drop(argv[2]);
    if (mode == L"info" && argc == 2)
        return Info();
    if (mode == L"target" && argc == 8)
        return Target(
            _wtoi(argv[2]), _wtoi(argv[3]), _wtoi(argv[4]), _wtoi(argv[5]), argv[6], argv[7]);
    if (mode == L"record" && argc >= 3)
        return Record(argv[2], argc - 3, argv + 3);
    std::fwprintf(stderr,
        L"usage: lumivane-post command NAME | keys NAME | drop PATH | info\n"
        L"       | target L T W H RRGGBB LOG | record LOG ARG...\n");
    return 64;
}
