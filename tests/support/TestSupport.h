#pragma once

// Support for the tests inside Wine: a sandbox folder, pictures written for
// the fixtures, the message pump and its bounded wait, the displays of errors
// and message dialogs noted instead of shown, a form rendered off the screen.

#include "Application.h"
#include "Bitmap.h"
#include "Form.h"

#include <gtest/gtest.h>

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
// core's writer, a JPEG through the tests' encoder (quality 95, 4:2:0), each
// of one flat colour.
void WriteBmp(const std::wstring& path, int width, int height, COLORREF colour);
void WriteJpeg(const std::wstring& path, int width, int height, COLORREF colour);
void WriteText(const std::wstring& path, const std::string& text);

// Dispatches what is queued for this thread, for up to `milliseconds`.
void Pump(unsigned milliseconds = 0);
// Dispatches one message at a time until `done` holds or `milliseconds`
// have passed; says whether it holds (WaitUntil with the pump in between).
bool PumpUntil(const std::function<bool()>& done, unsigned milliseconds = 5000);

// The base of the fixtures whose code shows errors and message dialogs: for
// the length of each test what would be shown in a box is noted here, and
// the displays there were before come back afterwards.
class TDisplaysTest : public testing::Test {
protected:
    TDisplaysTest();
    ~TDisplaysTest() override;

    std::vector<std::wstring> Errors;
    std::vector<std::wstring> Dialogs;

private:
    win32::TApplication::TMessageDisplay FPreviousErrors;
    win32::TApplication::TMessageDisplay FPreviousDialogs;
};

// The form's client area as its WM_PAINT would put it on the screen.
win32::TDibBitmap Render(const win32::TForm& form);

} // namespace lumivane::test
