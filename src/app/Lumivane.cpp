// The program's main routine: COM for the shell, the hidden application
// window, the title, the frame window and the message loop, in that order.
#include "Com.h"
#include "MainUnit1.h"

#include <exception>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    using lumivane::win32::Application;
    // Before anything can call ShellExecuteW (the start-up already may, to
    // launch the further frames of a restore), and until the program ends.
    lumivane::win32::TComApartment com;
    try {
        Application().Initialize();
        // The hidden owner carries the tool-window style, so the program has
        // no taskbar button.
        HWND owner = Application().Handle();
        ::SetWindowLongA(
            owner, GWL_EXSTYLE, ::GetWindowLongA(owner, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
        Application().SetTitle(L"Lumivane");
        lumivane::TMainForm MainForm;
        Application().SetMainForm(&MainForm);
        if (!MainForm.HandleAllocated())
            return 0;
        return Application().Run();
    } catch (const std::exception& error) {
        Application().HandleException(error, false);
        return 1;
    }
}
