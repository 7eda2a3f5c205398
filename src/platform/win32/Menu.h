#pragma once

#include "Component.h"
#include "Handle.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace lumivane::win32 {

// A key combination such as Ctrl+B: accelerator flags and a virtual key.
struct TShortCut {
    BYTE Modifiers = 0; // FCONTROL, FSHIFT, FALT
    WORD Key = 0;
    bool operator==(const TShortCut&) const = default;
};
std::optional<TShortCut> ParseShortCut(std::wstring_view text);
std::wstring ShortCutText(TShortCut shortCut);

// One line of a menu description (see res/PopupMenu1.menu): the menu lives in
// the resources, not in code, and tools read the same text to find commands.
struct TMenuItemDescription {
    int Depth = 0;
    std::wstring Name;
    std::wstring Caption; // "-" for a separator
    long long Tag = 0;
    bool Checked = false;
    bool AutoCheck = false;
    bool Hidden = false;
    std::wstring ShortCut;
    std::wstring OnClick;
    UINT Command = 0; // in file order from FirstMenuCommand
};
inline constexpr UINT FirstMenuCommand = 1000;

std::vector<TMenuItemDescription> ParseMenuDescription(std::string_view utf8);
// The bytes of a custom (RCDATA) resource of the running module.
std::string LoadTextResource(const wchar_t* name);

class TPopupMenu;

class TMenuItem final : public TComponent {
public:
    using TClick = std::function<void(TMenuItem& sender)>;

    TMenuItem(TComponentOwner* owner, const TMenuItemDescription& description);

    const std::wstring& Caption() const { return FCaption; }
    long long Tag() const { return FTag; }
    UINT Command() const { return FCommand; }
    bool AutoCheck() const { return FAutoCheck; }
    bool Visible() const { return FVisible; }
    const std::optional<TShortCut>& ShortCut() const { return FShortCut; }
    bool IsSeparator() const { return FCaption == L"-"; }

    bool Checked() const { return FChecked; }
    void SetChecked(bool checked);

    // What a click does: an AutoCheck item flips its mark first, then the
    // handler runs.
    void Click();
    TClick OnClick;

    const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return FItems; }
    // The native (sub)menu this item sits in; null while it is not shown.
    HMENU NativeParent() const { return FNativeParent; }
    HMENU NativeSubMenu() const { return FNativeSubMenu; }

private:
    friend class TPopupMenu;
    std::wstring FCaption;
    long long FTag;
    UINT FCommand;
    bool FChecked;
    bool FAutoCheck;
    bool FVisible;
    std::optional<TShortCut> FShortCut;
    std::vector<std::unique_ptr<TMenuItem>> FItems;
    HMENU FNativeParent = nullptr;
    HMENU FNativeSubMenu = nullptr;
};

// A context menu built from a description; its items become components of
// the owner under their names, their handlers are found by name.
class TPopupMenu final : public TComponent {
public:
    using TResolver = std::function<TMenuItem::TClick(std::wstring_view handlerName)>;

    TPopupMenu(TComponentOwner& owner, std::wstring name);
    ~TPopupMenu() override;

    void Load(std::string_view descriptionUtf8, const TResolver& resolve);

    HMENU Handle() const { return FHandle.get(); }
    // The items' shortcut keys, for the message loop.
    HACCEL Accelerators() const { return FAccelerators.get(); }
    const std::vector<std::unique_ptr<TMenuItem>>& Items() const { return FItems; }

    TMenuItem* FindCommand(UINT command) const;
    // A WM_COMMAND from the menu or an accelerator; false if it is not ours.
    bool DispatchCommand(UINT command);

    // Shows the menu at screen coordinates; the choice arrives as WM_COMMAND.
    void Popup(HWND owner, int x, int y) const;

private:
    void BuildNative(HMENU native, TMenuItem& item);

    TComponentOwner& FOwner;
    std::vector<std::unique_ptr<TMenuItem>> FItems;
    std::map<UINT, TMenuItem*> FCommands;
    TUniqueHmenu FHandle;
    TUniqueHaccel FAccelerators;
};

} // namespace lumivane::win32
