/*
 * Turns the text of a menu into a flat list of items, where nesting is kept only as each item's
 * depth. ParseMenuDescription cuts the text line by line, reading indentation, name, quoted
 * caption and options from left to right, and passes tag and shortcut values to ParseTag and
 * ParseShortCut. Those two answer bad text with nothing, and the caller, which knows the line
 * number, turns that into an EMenuDescription.
 */
#include "MenuDescription.h"

#include <algorithm>
#include <charconv>

namespace lumivane {

namespace {

struct TModifierName {
    std::string_view Text;
    bool TShortCut::*Flag;
};
// The order here is the order in which ShortCutText writes the modifiers; ParseShortCut accepts
// them in any order.
constexpr TModifierName Modifiers[] = { { "Ctrl+", &TShortCut::Ctrl },
    { "Shift+", &TShortCut::Shift }, { "Alt+", &TShortCut::Alt } };

std::optional<long long> ParseTag(std::string_view text)
{
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // The number must fill the whole text: "12x" stops early, and a value beyond long long sets an
    // error, so both give nothing. A leading minus is read, a leading plus is not.
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<TShortCut> ParseShortCut(std::string_view text)
{
    TShortCut shortCut;
    // Passes repeat until one finds no modifier, since a single pass follows the table's order:
    // for "Alt+Ctrl+B" the first pass takes Alt+, the second Ctrl+, and the third ends the loop
    // with "B" left.
    for (bool found = true; found;) {
        found = false;
        for (const auto& modifier : Modifiers) {
            if (text.starts_with(modifier.Text)) {
                shortCut.*modifier.Flag = true;
                text.remove_prefix(modifier.Text.size());
                found = true;
            }
        }
    }
    if (text.size() != 1)
        return std::nullopt;
    char key = text[0];
    if (!((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')))
        return std::nullopt;
    shortCut.Key = key;
    return shortCut;
}

std::string ShortCutText(TShortCut shortCut)
{
    std::string text;
    for (const auto& modifier : Modifiers)
        if (shortCut.*modifier.Flag)
            text += modifier.Text;
    text += shortCut.Key;
    return text;
}

// Line and reason go into the message and are also kept apart, so a handler can read them without
// taking the text to pieces.
EMenuDescription::EMenuDescription(int line, const std::string& reason)
    : EError(FormatText(MenuDescriptionMessage, line) + ": " + reason)
    , FLine(line)
    , FReason(reason)
{
}

std::vector<TMenuItemDescription> ParseMenuDescription(std::string_view utf8)
{
    std::vector<TMenuItemDescription> items;
    unsigned command = FirstMenuCommand;
    int lineNumber = 0;
    while (!utf8.empty()) {
        std::size_t end = utf8.find('\n');
        std::string_view line = utf8.substr(0, end);
        // A last line without a line end takes all that remains, so the loop still finishes.
        utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the text.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string_view::npos || line[indent] == '#')
            continue;
        if (indent % 2 != 0)
            throw EMenuDescription(lineNumber, "indentation is not a multiple of two spaces");
        TMenuItemDescription item;
        item.Depth = static_cast<int>(indent / 2);
        // With -1 before the first item, that item must have depth 0. Later ones may go one level
        // deeper than the item above or back out any number of levels: after depth 1, depth 2 is
        // accepted and 3 is refused.
        int previousDepth = items.empty() ? -1 : items.back().Depth;
        if (item.Depth > previousDepth + 1)
            throw EMenuDescription(lineNumber, "item nested below nothing");
        line.remove_prefix(indent);

        std::size_t nameEnd = line.find(' ');
        if (nameEnd == std::string_view::npos)
            throw EMenuDescription(lineNumber, "no caption");
        item.Name = line.substr(0, nameEnd);
        line.remove_prefix(nameEnd);
        // When only spaces follow the name the search gives npos; the minimum then empties the
        // line, and the check below refuses it.
        line.remove_prefix(std::min(line.size(), line.find_first_not_of(' ')));
        if (line.empty() || line.front() != '"')
            throw EMenuDescription(lineNumber, "caption not in double quotes");
        // The next quote closes the caption whatever stands before it, so a caption cannot contain
        // one.
        std::size_t close = line.find('"', 1);
        if (close == std::string_view::npos)
            throw EMenuDescription(lineNumber, "caption not closed");
        item.Caption = line.substr(1, close - 1);
        line.remove_prefix(close + 1);

        while (!line.empty()) {
            std::size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos)
                break;
            line.remove_prefix(start);
            // An option runs to the next space, so its value cannot hold spaces.
            std::string_view option = line.substr(0, line.find(' '));
            line.remove_prefix(option.size());
            std::size_t equals = option.find('=');
            std::string_view key = option.substr(0, equals);
            // A bare word gets an empty value, which is enough for the flags, while Tag and
            // ShortCut refuse it.
            std::string_view value
                = equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
            if (key == "Checked")
                item.Checked = true;
            else if (key == "AutoCheck")
                item.AutoCheck = true;
            else if (key == "Hidden")
                item.Hidden = true;
            else if (key == "Tag") {
                auto tag = ParseTag(value);
                if (!tag)
                    throw EMenuDescription(lineNumber, "tag is not a decimal integer");
                item.Tag = *tag;
            } else if (key == "ShortCut") {
                item.ShortCut = ParseShortCut(value);
                if (!item.ShortCut)
                    throw EMenuDescription(lineNumber, "unknown shortcut");
            } else if (key == "OnClick")
                item.OnClick = value;
            else
                throw EMenuDescription(lineNumber, "unknown option");
        }
        // Only finished items use up a number, so skipped lines leave no gaps: the third item gets
        // 1002 however many comments stand above it.
        item.Command = command++;
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace lumivane
