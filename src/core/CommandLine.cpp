/*
 * Turns a raw command line into a startup plan. SplitCommandLine cuts the text into arguments,
 * ProgramArguments drops the first of them, and PlanStartup picks a mode from the rest, leaving
 * what it does not recognise to ReadPositionalSettings. The integer parsers stand apart from that
 * path and report bad text by their result, an empty optional or 0.
 */
#include "CommandLine.h"

#include <limits>

namespace lumivane {

static bool IsSeparator(char character)
{
    // Where char is signed, bytes of 128 and up would be negative without the cast.
    auto code = static_cast<unsigned char>(character);
    return code >= 1 && code <= 32;
}

std::vector<std::string> SplitCommandLine(std::string_view commandLine)
{
    std::vector<std::string> arguments;
    std::size_t at = 0;
    const std::size_t end = commandLine.size();
    while (at < end) {
        while (at < end && IsSeparator(commandLine[at]))
            ++at;
        if (at == end)
            break;
        std::string argument;
        bool quoted = false;
        // A quote toggles the state anywhere in an argument and is itself dropped: a"b c"d gives
        // ab cd. An unclosed quote runs to the end of the text.
        for (; at < end && (quoted || !IsSeparator(commandLine[at])); ++at) {
            if (commandLine[at] == '"')
                quoted = !quoted;
            else
                argument += commandLine[at];
        }
        // An argument written as "" is dropped, so those after it move up one position.
        if (!argument.empty())
            arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::vector<std::string> ProgramArguments(std::string_view commandLine)
{
    std::vector<std::string> arguments = SplitCommandLine(commandLine);
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    return arguments;
}

static int DigitValue(char character, int radix)
{
    int value = -1;
    if (character >= '0' && character <= '9')
        value = character - '0';
    else if (character >= 'a' && character <= 'f')
        value = character - 'a' + 10;
    else if (character >= 'A' && character <= 'F')
        value = character - 'A' + 10;
    // The radix decides here: 'a' is 10, refused in decimal but taken in hex. The -1 of a
    // non-digit passes through.
    return value < radix ? value : -1;
}

std::optional<std::int32_t> TryParseInteger(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size() && text[at] == ' ')
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    int radix = 10;
    if (at < text.size() && (text[at] == '$' || text[at] == 'x' || text[at] == 'X')) {
        radix = 16;
        at += 1;
    } else if (at + 1 < text.size() && text[at] == '0'
        && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        radix = 16;
        at += 2;
    }
    // Refuses empty text, a lone sign and a bare prefix such as "0x".
    if (at == text.size())
        return std::nullopt;
    // The magnitude is gathered in 64 bits and checked on every digit, so a
    // long run of digits cannot wrap back into range.
    const std::int64_t limit = negative ? -std::int64_t { std::numeric_limits<std::int32_t>::min() }
                                        : std::int64_t { std::numeric_limits<std::int32_t>::max() };
    // The limit is one higher for negatives, so "-2147483648" parses and "2147483648" does not.
    std::int64_t magnitude = 0;
    for (; at < text.size(); ++at) {
        int digit = DigitValue(text[at], radix);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * radix + digit;
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t IntegerOrZero(std::string_view text)
{
    return TryParseInteger(text).value_or(0);
}

TStartupPlan PlanStartup(std::span<const std::string> arguments,
    const std::function<bool(const std::string&)>& isExistingFile)
{
    TStartupPlan plan;
    if (arguments.empty())
        return plan;
    // Tested before the file check, so a bare auto restores even if a file has that name.
    if (arguments.size() == 1 && arguments[0] == "auto") {
        plan.Kind = TStartupKind::Restore;
        return plan;
    }
    // A picture dropped onto the executable, or opened with it, arrives as
    // one argument; read positionally it would give an empty frame.
    if (arguments.size() == 1 && isExistingFile && isExistingFile(arguments[0])) {
        plan.Kind = TStartupKind::OpenPicture;
        plan.Settings.Picture = arguments[0];
        return plan;
    }
    // A single argument that names no existing file also ends up here.
    plan.Kind = TStartupKind::Positional;
    plan.Settings = ReadPositionalSettings(arguments);
    return plan;
}

} // namespace lumivane
