#pragma once

#include "Error.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumivane {

// A key combination such as Ctrl+B: the modifiers and one key, a capital
// letter or a digit (the same characters are the keys' virtual-key codes).
struct TShortCut {
    bool Ctrl = false;
    bool Shift = false;
    bool Alt = false;
    char Key = 0;
    bool operator==(const TShortCut&) const = default;
};

// Reads "Ctrl+", "Shift+" and "Alt+" in any order and number, then exactly
// one key; anything else gives nothing.
std::optional<TShortCut> ParseShortCut(std::string_view text);
// The text the menu shows after the caption: modifiers as Ctrl+, Shift+, Alt+ in
// that order, then the key.
std::string ShortCutText(TShortCut shortCut);

// One line of a menu description (see res/PopupMenu1.menu): the menu lives in
// the resources, not in code, and tools read the same text to find commands.
// Texts are UTF-8 as the description spells them.
struct TMenuItemDescription {
    int Depth = 0; // 0 for the menu itself, 1 for a submenu of the item above, ...
    std::string Name;
    std::string Caption; // "-" for a separator
    long long Tag = 0;
    bool Checked = false;
    bool AutoCheck = false;
    bool Hidden = false;
    std::optional<TShortCut> ShortCut;
    std::string OnClick; // the handler's name; empty for none
    unsigned Command = 0; // in file order from FirstMenuCommand
};
inline constexpr unsigned FirstMenuCommand = 1000;

inline constexpr std::string_view MenuDescriptionMessage = "メニューの定義の %d 行目が読めません";
// An item whose handler the program does not have, with its name for %s.
inline constexpr std::string_view MenuHandlerMissingMessage
    = "メニューの処理 '%s' が見つかりません";

// A description that does not read: a fault of the program's own resources,
// never of the user's input. The box says which line, so a report of it
// leads straight to the fault; the reason stays the developer's words.
class EMenuDescription : public EError {
public:
    EMenuDescription(int line, const std::string& reason);
    int Line() const { return FLine; }
    const std::string& Reason() const { return FReason; }

private:
    int FLine;
    std::string FReason;
};

// Reads a whole description: one item per line, "#" lines and blank lines
// skipped, "\r\n" or "\n" line ends. Throws EMenuDescription at the first line
// that does not read.
std::vector<TMenuItemDescription> ParseMenuDescription(std::string_view utf8);

} // namespace lumivane
