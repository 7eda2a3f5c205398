// The program's main routine: COM for the shell, the hidden application
// window, the title, the frame window with what it works with, its start-up
// and the message loop, in that order.
#include "Com.h"
#include "MainUnit1.h"
#include "Monitors.h"
#include "RegistryStore.h"
#include "Shell.h"
#include "Unicode.h"

#include "CommandLine.h"

#include <exception>
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    using namespace lumivane;
    using win32::Application;
    // Before anything can call ShellExecuteExW (the start-up already may, to
    // launch the further frames of a restore), and until the program ends.
    win32::TComApartment com;
    try {
        Application().Initialize();
        // The hidden owner carries the tool-window style, so the program has
        // no taskbar button.
        HWND owner = Application().Handle();
        ::SetWindowLongA(
            owner, GWL_EXSTYLE, ::GetWindowLongA(owner, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
        Application().SetTitle(L"Lumivane");
        win32::TRegistryStore registry;
        win32::TShellFrameLauncher launcher;
        TMainForm MainForm(registry, launcher, Application(), win32::SystemWorkAreas());
        Application().SetMainForm(&MainForm);
        MainForm.StartUp(ProgramArguments(win32::Narrow(Application().CommandLine())));
        if (!MainForm.HandleAllocated())
            return 0;
        return Application().Run();
    } catch (const std::exception& error) {
        Application().HandleException(error, false);
        return 1;
    } catch (...) {
        Application().HandleException(std::exception(), false);
        return 1;
    }
}
