// libFuzzer entry point for the menu description and its shortcuts: arbitrary
// bytes as a description must read or fail with EMenuDescription, and what
// reads must keep its promises (nesting one level at a time, commands in file
// order) and read the same again when written back out.

#include "MenuDescription.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool SameItem(const lumivane::TMenuItemDescription& a, const lumivane::TMenuItemDescription& b)
{
    return a.Depth == b.Depth && a.Name == b.Name && a.Caption == b.Caption && a.Tag == b.Tag
        && a.Checked == b.Checked && a.AutoCheck == b.AutoCheck && a.Hidden == b.Hidden
        && a.ShortCut == b.ShortCut && a.OnClick == b.OnClick && a.Command == b.Command;
}

// The description as it would be written by hand, one item per line.
std::string WriteOut(const std::vector<lumivane::TMenuItemDescription>& items)
{
    std::string text;
    for (const auto& item : items) {
        text += std::string(static_cast<std::size_t>(item.Depth) * 2, ' ') + item.Name + " \""
            + item.Caption + '"';
        if (item.Tag != 0)
            text += " Tag=" + std::to_string(item.Tag);
        if (item.Checked)
            text += " Checked";
        if (item.AutoCheck)
            text += " AutoCheck";
        if (item.Hidden)
            text += " Hidden";
        if (item.ShortCut)
            text += " ShortCut=" + lumivane::ShortCutText(*item.ShortCut);
        if (!item.OnClick.empty())
            text += " OnClick=" + item.OnClick;
        // A line's last "\r" belongs to its end, so a handler name ending in
        // one (it may, in the middle of a line) must not end the line.
        text += " \n";
    }
    return text;
}

void CheckShortCut(std::string_view text)
{
    const auto shortCut = lumivane::ParseShortCut(text);
    if (shortCut)
        Check(lumivane::ParseShortCut(lumivane::ShortCutText(*shortCut)) == shortCut);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckShortCut(text);
    std::vector<lumivane::TMenuItemDescription> items;
    try {
        items = lumivane::ParseMenuDescription(text);
    } catch (const lumivane::EMenuDescription& error) {
        Check(error.Line() >= 1);
        return 0;
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        Check(item.Command == lumivane::FirstMenuCommand + i);
        Check(item.Depth >= 0 && item.Depth <= (i == 0 ? 0 : items[i - 1].Depth + 1));
        Check(!item.Name.empty() && item.Name.find(' ') == std::string::npos);
        Check(item.Caption.find('"') == std::string::npos);
        if (item.ShortCut)
            CheckShortCut(lumivane::ShortCutText(*item.ShortCut));
    }
    const std::vector<lumivane::TMenuItemDescription> again
        = lumivane::ParseMenuDescription(WriteOut(items));
    Check(again.size() == items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        Check(SameItem(again[i], items[i]));
    return 0;
}
