#include "SystemError.h"

#include "Unicode.h"

#include <cstdio>

namespace lumivane::win32 {

namespace {
// Freed with LocalFree, as FORMAT_MESSAGE_ALLOCATE_BUFFER requires.
struct TLocalText {
    wchar_t* Text = nullptr;
    TLocalText() = default;
    ~TLocalText() { ::LocalFree(Text); }
    TLocalText(const TLocalText&) = delete;
    TLocalText& operator=(const TLocalText&) = delete;
};

std::string CodeText(DWORD code)
{
    // Win32 codes are small and read in decimal; HRESULTs read in hex.
    char text[16];
    std::snprintf(text, sizeof text, code & 0x80000000u ? "0x%08lX" : "%lu",
        static_cast<unsigned long>(code));
    return text;
}
} // namespace

std::string SystemMessage(DWORD code)
{
    // In Japanese, as the rest of the box is, where the system has its texts
    // in Japanese (a Japanese Windows, or a language pack); in the user's
    // language otherwise, which on a system in English is English.
    TLocalText buffer;
    const DWORD languages[] = { MAKELANGID(LANG_JAPANESE, SUBLANG_JAPANESE_JAPAN), 0 };
    DWORD length = 0;
    for (DWORD language : languages) {
        length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, code, language, reinterpret_cast<LPWSTR>(&buffer.Text), 0, nullptr);
        if (length != 0 && buffer.Text)
            break;
    }
    if (length == 0 || !buffer.Text)
        return {};
    std::wstring_view text(buffer.Text, length);
    while (!text.empty()
        && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '
            || text.back() == L'.' || text.back() == L'\u3002'))
        text.remove_suffix(1);
    return Narrow(text);
}

EError SystemError(std::string_view operation, DWORD code)
{
    std::string message = SystemMessage(code);
    if (message.empty())
        message = "不明なエラー";
    return EError(
        std::string(operation) + " に失敗しました (エラー " + CodeText(code) + "): " + message);
}

void ThrowLastError(std::string_view operation)
{
    const DWORD code = ::GetLastError();
    throw SystemError(operation, code);
}

} // namespace lumivane::win32
