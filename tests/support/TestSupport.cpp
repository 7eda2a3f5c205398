/*
 * Gives the Windows tests a scratch folder tree, generated pictures, a pumped message queue and a
 * form painted into memory. The sandbox and the displays fixture work by scope: the constructor
 * changes outside state (a folder on disk, the application's displays) and the destructor puts it
 * right. Both pumps run on the thread that calls them and drop WM_QUIT.
 */
#include "TestSupport.h"

#include "BmpWriter.h"
#include "Handle.h"
#include "Image.h"
#include "JpegEncoder.h"
#include "Wait.h"

#include <atomic>
#include <fstream>

namespace lumivane::test {

TSandbox::TSandbox(const std::wstring& leaf)
{
    // The process id separates test programs running at once, the counter the sandboxes within
    // one; the first is numbered 1.
    static std::atomic<int> counter = 0;
    FTop = std::filesystem::temp_directory_path()
        / (L"lumivane-win32-" + std::to_wstring(::GetCurrentProcessId()) + L"-"
            + std::to_wstring(++counter));
    // FTop is kept beside FPath because the destructor removes from FTop down; removing FPath
    // alone would leave the parent of a leaf behind.
    FPath = leaf.empty() ? FTop : FTop / leaf;
    std::filesystem::create_directories(FPath);
}

namespace {
// Removes a folder and everything in it, hidden and read-only files
// included, through the system's own calls: the runtime's stop at 260
// characters, and the sandbox may hold deeper folders.
void RemoveTree(const std::wstring& folder)
{
    {
        WIN32_FIND_DATAW found;
        win32::TUniqueFindHandle search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
        for (bool more = static_cast<bool>(search); more;
             more = ::FindNextFileW(search.get(), &found)) {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            std::wstring path = folder;
            path += L"\\";
            path += name;
            ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            // This tests the attributes the search reported, so the reset to normal does not hide
            // the directory bit.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(path);
            else
                ::DeleteFileW(path.c_str());
        }
    } // the search is closed before its folder goes
    ::RemoveDirectoryW(folder.c_str());
}
} // namespace

TSandbox::~TSandbox()
{
    // Windows does not remove a process's current directory, so it is moved away first. The
    // error_code overload keeps a failure from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    RemoveTree(FTop.wstring());
}

std::wstring FolderDeeperThanMaxPath()
{
    std::wstring folder;
    // Each name has 36 characters while the level is one digit, plus a separator: eight levels
    // give 295, so a ninth is added and the result is 332.
    for (int level = 1; folder.size() <= 300; ++level)
        folder += (folder.empty() ? L"" : L"\\") + std::wstring(L"深い フォルダ ")
            + std::to_wstring(level) + L" abcdefghijklmnopqrstuvwxyz";
    return folder;
}

namespace {
TBitmap24 Flat(int width, int height, COLORREF colour)
{
    TBitmap24 picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows hold blue, green, red, whereas a COLORREF keeps red in its lowest byte.
            std::uint8_t* pixel = picture.Row(y) + 3 * static_cast<std::ptrdiff_t>(x);
            pixel[0] = GetBValue(colour);
            pixel[1] = GetGValue(colour);
            pixel[2] = GetRValue(colour);
        }
    return picture;
}
} // namespace

void WriteBmp(const std::wstring& path, int width, int height, COLORREF colour)
{
    WriteBmp24(path, Flat(width, height, colour).View());
}

void WriteJpeg(const std::wstring& path, int width, int height, COLORREF colour)
{
    const std::vector<std::uint8_t> bytes
        = EncodeJpeg(Flat(width, height, colour), { .Quality = 95 });
    std::ofstream(std::filesystem::path(path), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::wstring& path, const std::string& text)
{
    std::ofstream(std::filesystem::path(path), std::ios::binary) << text;
}

void Pump(unsigned milliseconds)
{
    // With 0 milliseconds the queue is still emptied once before the return.
    ULONGLONG end = ::GetTickCount64() + milliseconds;
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT)
                continue;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        // The time is read only once the queue is empty. Past the check end - now is positive, so
        // the unsigned difference cannot wrap.
        ULONGLONG now = ::GetTickCount64();
        if (now >= end)
            return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
    }
}

bool PumpUntil(const std::function<bool()>& done, unsigned milliseconds)
{
    return WaitUntil(done, std::chrono::milliseconds(milliseconds), [](auto left) {
        MSG message;
        // One message per call lets WaitUntil ask the condition again before the next is
        // dispatched.
        if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message != WM_QUIT) {
                ::TranslateMessage(&message);
                ::DispatchMessageW(&message);
            }
            return;
        }
        ::MsgWaitForMultipleObjects(
            0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    });
}

// The setters hand back the previous displays. The lambdas hold this, so the destructor must put
// those back before the vectors go.
TDisplaysTest::TDisplaysTest()
    : FPreviousErrors(win32::Application().SetErrorDisplay(
        [this](const std::wstring& text) { Errors.push_back(text); }))
    , FPreviousDialogs(win32::Application().SetMessageDialogDisplay(
          [this](const std::wstring& text) { Dialogs.push_back(text); }))
{
}

TDisplaysTest::~TDisplaysTest()
{
    win32::Application().SetErrorDisplay(FPreviousErrors);
    win32::Application().SetMessageDialogDisplay(FPreviousDialogs);
}

win32::TDibBitmap Render(const win32::TForm& form)
{
    win32::TDibBitmap target(form.ClientWidth(), form.ClientHeight());
    win32::TUniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
    {
        // The inner scope ends the selection before the bitmap is returned, and the flush
        // completes batched GDI drawing first.
        win32::TSelectGuard select(dc.get(), target.Handle());
        form.PaintTo(dc.get());
        ::GdiFlush();
    }
    return target;
}

} // namespace lumivane::test
