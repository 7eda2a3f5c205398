#include "Error.h"

namespace lumivane {

EZeroDivide::EZeroDivide()
    : EError("0 による浮動小数点除算")
{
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
