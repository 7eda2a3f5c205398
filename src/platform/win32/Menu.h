#pragma once

#include "Component.h"
#include "Handle.h"
#include "MenuDescription.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace lumivane::win32 {

// The description of a menu is read by the core (MenuDescription.h); this
// layer builds the native menu and the accelerators from it.
using lumivane::FirstMenuCommand;
using lumivane::ParseMenuDescription;
using lumivane::TMenuItemDescription;
using lumivane::TShortCut;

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
