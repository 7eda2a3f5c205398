#include "Menu.h"

#include "Application.h"
#include "SystemError.h"
#include "Unicode.h"

#include <utility>

namespace lumivane::win32 {

namespace {
// The accelerator of a shortcut: its keys are capital letters and digits, whose
// characters are their virtual-key codes.
ACCEL Accelerator(TShortCut shortCut, UINT command)
{
    BYTE flags = FVIRTKEY;
    if (shortCut.Ctrl)
        flags |= FCONTROL;
    if (shortCut.Shift)
        flags |= FSHIFT;
    if (shortCut.Alt)
        flags |= FALT;
    return { flags, static_cast<WORD>(shortCut.Key), static_cast<WORD>(command) };
}
} // namespace

std::string LoadTextResource(const wchar_t* name)
{
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, name, MAKEINTRESOURCEW(10)); // RT_RCDATA
    if (!resource)
        ThrowLastError("FindResourceW");
    HGLOBAL loaded = ::LoadResource(module, resource);
    if (!loaded)
        ThrowLastError("LoadResource");
    const char* bytes = static_cast<const char*>(::LockResource(loaded));
    if (!bytes)
        ThrowLastError("LockResource");
    return std::string(bytes, ::SizeofResource(module, resource));
}

TMenuItem::TMenuItem(TComponentOwner* owner, const TMenuItemDescription& description)
    : TComponent(owner, Widen(description.Name))
    , FCaption(Widen(description.Caption))
    , FTag(description.Tag)
    , FCommand(description.Command)
    , FChecked(description.Checked)
    , FAutoCheck(description.AutoCheck)
    , FVisible(!description.Hidden)
    , FShortCut(description.ShortCut)
{
}

void TMenuItem::SetChecked(bool checked)
{
    FChecked = checked;
    if (!FNativeParent)
        return;
    MENUITEMINFOW info {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    info.fState = checked ? MFS_CHECKED : MFS_UNCHECKED;
    ::SetMenuItemInfoW(FNativeParent, FCommand, FALSE, &info);
}

void TMenuItem::Click()
{
    if (FAutoCheck)
        SetChecked(!FChecked);
    if (OnClick)
        OnClick(*this);
}

TPopupMenu::TPopupMenu(TComponentOwner& owner, std::wstring name)
    : TComponent(&owner, std::move(name))
    , FOwner(owner)
{
}

TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Load(std::string_view descriptionUtf8, const TResolver& resolve)
{
    std::vector<std::vector<std::unique_ptr<TMenuItem>>*> levels { &FItems };
    for (const auto& description : ParseMenuDescription(descriptionUtf8)) {
        levels.resize(static_cast<std::size_t>(description.Depth) + 1);
        auto item = std::make_unique<TMenuItem>(&FOwner, description);
        if (!description.OnClick.empty()) {
            // A handler the resolver does not know is a fault of the program
            // (the resource test checks that every one is found); were the
            // item left without one, its command would do nothing unnoticed.
            item->OnClick = resolve(Widen(description.OnClick));
            if (!item->OnClick)
                throw EError(FormatText(MenuHandlerMissingMessage, description.OnClick));
        }
        FCommands[item->Command()] = item.get();
        auto& siblings = *levels.back();
        siblings.push_back(std::move(item));
        levels.push_back(&siblings.back()->FItems);
    }

    FHandle.reset(::CreatePopupMenu());
    if (!FHandle)
        ThrowLastError("CreatePopupMenu");
    std::vector<ACCEL> accelerators;
    for (auto& item : FItems)
        BuildNative(FHandle.get(), *item);
    for (const auto& [command, item] : FCommands)
        if (item->FShortCut)
            accelerators.push_back(Accelerator(*item->FShortCut, command));
    if (!accelerators.empty()) {
        FAccelerators.reset(
            ::CreateAcceleratorTableW(accelerators.data(), static_cast<int>(accelerators.size())));
        if (!FAccelerators)
            ThrowLastError("CreateAcceleratorTableW");
    }
}

void TPopupMenu::BuildNative(HMENU native, TMenuItem& item)
{
    // A hidden item keeps its command, so WM_COMMAND still reaches it, but it
    // has no place in the menu the user sees.
    if (!item.FVisible)
        return;
    MENUITEMINFOW info {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_ID;
    info.wID = item.FCommand;
    std::wstring text = item.FCaption;
    if (item.IsSeparator()) {
        info.fType = MFT_SEPARATOR;
    } else {
        // A plain string item: its check mark is a tick, not a radio dot.
        info.fType = MFT_STRING;
        info.fMask |= MIIM_STRING | MIIM_STATE;
        if (item.FShortCut)
            text += L"\t" + Widen(ShortCutText(*item.FShortCut));
        info.dwTypeData = text.data();
        info.fState = item.FChecked ? MFS_CHECKED : MFS_UNCHECKED;
    }
    if (!item.FItems.empty()) {
        // The parent menu destroys its submenus, so only the root has an owner.
        item.FNativeSubMenu = ::CreatePopupMenu();
        if (!item.FNativeSubMenu)
            ThrowLastError("CreatePopupMenu");
        for (auto& child : item.FItems)
            BuildNative(item.FNativeSubMenu, *child);
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = item.FNativeSubMenu;
    }
    if (!::InsertMenuItemW(native, ::GetMenuItemCount(native), TRUE, &info)) {
        // Not yet part of the menu, the submenu has no other owner.
        const DWORD code = ::GetLastError();
        if (item.FNativeSubMenu)
            ::DestroyMenu(std::exchange(item.FNativeSubMenu, nullptr));
        throw SystemError("InsertMenuItemW", code);
    }
    item.FNativeParent = native;
}

TMenuItem* TPopupMenu::FindCommand(UINT command) const
{
    auto found = FCommands.find(command);
    return found == FCommands.end() ? nullptr : found->second;
}

bool TPopupMenu::DispatchCommand(UINT command)
{
    TMenuItem* item = FindCommand(command);
    if (!item || !item->Items().empty() || item->IsSeparator())
        return false;
    item->Click();
    return true;
}

void TPopupMenu::Popup(HWND owner, int x, int y) const
{
    // The owner must be the foreground window, or the menu does not close
    // when the user clicks elsewhere.
    ::SetForegroundWindow(owner);
    // The menu's own loop runs until a choice or a click elsewhere.
    TModalScope modal;
    ::TrackPopupMenuEx(
        FHandle.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, x, y, owner, nullptr);
    ::PostMessageW(owner, WM_NULL, 0, 0);
}

} // namespace lumivane::win32
