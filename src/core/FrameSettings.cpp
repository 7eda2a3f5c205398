/*
 * Writes a frame's settings as one parameter string and reads them back from split arguments. Both
 * directions rely on the same fixed order, so they must change together. ClampBase stands apart:
 * the reader replaces only a side that is not positive and lets one of 5000 through.
 */
#include "FrameSettings.h"

#include "CommandLine.h"

#include <algorithm>

namespace lumivane {

std::int32_t ClampBase(std::int32_t base)
{
    // 0 gives 240, 100 gives 160 and 2000 gives 1040.
    return base <= 0 ? DefaultBase : std::clamp(base, SmallestBase, LargestBase);
}

std::string FormatPositionalParameters(const TFrameSettings& settings)
{
    std::string text = "auto";
    for (std::int32_t value : { settings.Left, settings.Top, settings.Base, settings.Times,
             settings.Random, settings.Lock, settings.Frame }) {
        text += ' ';
        text += std::to_string(value);
    }
    // A path cannot hold a double quote, so quoting needs no escapes.
    text += " \"";
    text += settings.Picture;
    text += '"';
    return text;
}

TFrameSettings ReadPositionalSettings(std::span<const std::string> arguments)
{
    auto integerAt = [&](std::size_t index) -> std::int32_t {
        return index < arguments.size() ? IntegerOrZero(arguments[index]) : 0;
    };
    TFrameSettings settings;
    settings.Left = integerAt(1);
    settings.Top = integerAt(2);
    settings.Base = integerAt(3);
    if (settings.Base <= 0)
        settings.Base = DefaultBase;
    settings.Times = integerAt(4);
    settings.Random = integerAt(5);
    settings.Lock = integerAt(6);
    settings.Frame = integerAt(7);
    // An empty Picture is written as a bare pair of quotes, which SplitCommandLine drops, so this
    // loop does not run and Picture stays empty.
    for (std::size_t index = 8; index < arguments.size(); ++index) {
        if (index > 8)
            settings.Picture += ' ';
        settings.Picture += arguments[index];
    }
    return settings;
}

} // namespace lumivane
