#pragma once

#include "Bitmap.h"
#include "Form.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>

namespace lumivane::test {

// A folder of its own under the temporary directory, removed with everything
// in it at the end; the current directory is moved out of it first, since
// the folder list enters the folders it lists.
class TSandbox {
public:
    explicit TSandbox(const std::wstring& leaf = L"");
    ~TSandbox();
    TSandbox(const TSandbox&) = delete;
    TSandbox& operator=(const TSandbox&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::wstring File(const std::wstring& name) const { return (FPath / name).wstring(); }

private:
    std::filesystem::path FTop;
    std::filesystem::path FPath;
};

// A relative folder path of more than 300 characters in names of about 40,
// with spaces and Japanese in them: inside any sandbox, deeper than the 260
// characters of MAX_PATH. Windows opens such folders where long paths are
// enabled, Wine always does.
std::wstring FolderDeeperThanMaxPath();

// Pictures for the fixtures, written by the test itself: a BMP through the
// core's writer, a JPEG through libjpeg. Each is one flat colour unless a
// second colour is given for the bottom half.
void WriteBmp(const std::wstring& path, int width, int height, COLORREF colour);
void WriteJpeg(const std::wstring& path, int width, int height, COLORREF colour);
void WriteText(const std::wstring& path, const std::string& text);

// Dispatches what is queued for this thread, for up to `milliseconds`.
void Pump(unsigned milliseconds = 0);
// Dispatches one message at a time until `done` holds or `milliseconds`
// have passed; says whether it holds.
bool PumpUntil(const std::function<bool()>& done, unsigned milliseconds = 5000);

// The form's client area as its WM_PAINT would put it on the screen.
win32::TDibBitmap Render(const win32::TForm& form);

} // namespace lumivane::test
