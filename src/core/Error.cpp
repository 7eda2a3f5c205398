#include "Error.h"

#include <new>
#include <string>

namespace lumivane {

EZeroDivide::EZeroDivide()
    : EError("0 による浮動小数点除算")
{
}

// What the user reads for a failure. An EError carries its Japanese text;
// the standard library's own exceptions carry English meant for developers
// (or the name of a type), so they are shown by what they mean instead.
std::string DisplayedMessage(const std::exception& error)
{
    if (dynamic_cast<const EError*>(&error))
        return error.what();
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return OutOfMemoryMessage;
    return UnexpectedErrorMessage;
}

std::string InOutErrorMessage(std::uint32_t code)
{
    switch (code) {
    case 2:
        return "ファイルが見つかりません";
    case 3:
        return "不正なファイル名です";
    case 4:
        return "オープンしたファイルが多すぎます";
    case 5:
        return "ファイルへのアクセスが拒否されました";
    default:
        return "I/O エラー (" + std::to_string(code) + ")";
    }
}

std::string MessageForDisplay(std::string_view message)
{
    std::string text(message);
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

static std::string Fill(std::string_view pattern, std::string_view marker, std::string_view value)
{
    std::string text(pattern);
    if (auto at = text.find(marker); at != std::string::npos)
        text.replace(at, marker.size(), value);
    return text;
}

std::string FormatText(std::string_view pattern, std::string_view argument)
{
    return Fill(pattern, "%s", argument);
}

std::string FormatText(std::string_view pattern, long long argument)
{
    return Fill(pattern, "%d", std::to_string(argument));
}

} // namespace lumivane
