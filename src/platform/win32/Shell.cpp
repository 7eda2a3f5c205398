#include "Shell.h"

#include "Application.h"
#include "Form.h"
#include "Module.h"
#include "Path.h"
#include "SystemError.h"
#include "Unicode.h"

#include "FrameSettings.h"

#include <shellapi.h>

namespace lumivane::win32 {

void ShellOpen(HWND owner, const std::wstring& file, const std::wstring& parameters,
    const std::wstring& folder)
{
    SHELLEXECUTEINFOW info {};
    info.cbSize = sizeof info;
    // No box of the shell's own: the failure reaches the user as ours. And
    // the start is finished before the call returns, so a process that ends
    // soon after (a restore that has launched its frames) cannot cut it off.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.hwnd = owner;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWDEFAULT;
    if (!::ShellExecuteExW(&info))
        ThrowLastError("ShellExecuteExW");
}

void TShellFrameLauncher::LaunchFrame(const TFrameSettings& settings)
{
    std::wstring executable = ExecutablePath();
    std::wstring folder = ExtractFileDir(executable);
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    // Owned by the frame that restores, as every box of its is by the
    // application window.
    const TForm* frame = Application().MainForm();
    ShellOpen(frame ? frame->Handle() : Application().Handle(), executable,
        Widen(FormatPositionalParameters(settings)), folder);
}

} // namespace lumivane::win32
