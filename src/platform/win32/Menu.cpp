#include "Menu.h"

#include "Unicode.h"

#include <algorithm>
#include <stdexcept>

namespace lumivane::win32 {

namespace {
struct TModifierName {
    const wchar_t* Text;
    BYTE Flag;
};
constexpr TModifierName Modifiers[]
    = { { L"Ctrl+", FCONTROL }, { L"Shift+", FSHIFT }, { L"Alt+", FALT } };

[[noreturn]] void Malformed(int line, const char* what)
{
    throw std::logic_error(
        "menu description, line " + std::to_string(line) + ": " + std::string(what));
}
} // namespace

std::optional<TShortCut> ParseShortCut(std::wstring_view text)
{
    TShortCut shortCut;
    for (bool found = true; found;) {
        found = false;
        for (const auto& modifier : Modifiers) {
            std::wstring_view prefix = modifier.Text;
            if (text.substr(0, prefix.size()) == prefix) {
                shortCut.Modifiers |= modifier.Flag;
                text.remove_prefix(prefix.size());
                found = true;
            }
        }
    }
    if (text.size() != 1)
        return std::nullopt;
    wchar_t key = text[0];
    if (!((key >= L'A' && key <= L'Z') || (key >= L'0' && key <= L'9')))
        return std::nullopt;
    shortCut.Key = static_cast<WORD>(key);
    return shortCut;
}

std::wstring ShortCutText(TShortCut shortCut)
{
    std::wstring text;
    for (const auto& modifier : Modifiers)
        if (shortCut.Modifiers & modifier.Flag)
            text += modifier.Text;
    text += static_cast<wchar_t>(shortCut.Key);
    return text;
}

std::vector<TMenuItemDescription> ParseMenuDescription(std::string_view utf8)
{
    std::vector<TMenuItemDescription> items;
    UINT command = FirstMenuCommand;
    int lineNumber = 0;
    while (!utf8.empty()) {
        std::size_t end = utf8.find('\n');
        std::string_view line = utf8.substr(0, end);
        utf8.remove_prefix(end == std::string_view::npos ? utf8.size() : end + 1);
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string_view::npos || line[indent] == '#')
            continue;
        if (indent % 2 != 0)
            Malformed(lineNumber, "indentation is not a multiple of two spaces");
        TMenuItemDescription item;
        item.Depth = static_cast<int>(indent / 2);
        int previousDepth = items.empty() ? -1 : items.back().Depth;
        if (item.Depth > previousDepth + 1)
            Malformed(lineNumber, "item nested below nothing");
        line.remove_prefix(indent);

        std::size_t nameEnd = line.find(' ');
        item.Name = Widen(line.substr(0, nameEnd));
        if (nameEnd == std::string_view::npos)
            Malformed(lineNumber, "no caption");
        line.remove_prefix(nameEnd);
        line.remove_prefix(std::min(line.size(), line.find_first_not_of(' ')));
        if (line.empty() || line.front() != '"')
            Malformed(lineNumber, "caption not in double quotes");
        std::size_t close = line.find('"', 1);
        if (close == std::string_view::npos)
            Malformed(lineNumber, "caption not closed");
        item.Caption = Widen(line.substr(1, close - 1));
        line.remove_prefix(close + 1);

        while (!line.empty()) {
            std::size_t start = line.find_first_not_of(' ');
            if (start == std::string_view::npos)
                break;
            line.remove_prefix(start);
            std::size_t stop = line.find(' ');
            std::string_view option = line.substr(0, stop);
            line.remove_prefix(option.size());
            std::size_t equals = option.find('=');
            std::string_view key = option.substr(0, equals);
            std::string_view value
                = equals == std::string_view::npos ? std::string_view() : option.substr(equals + 1);
            if (key == "Checked")
                item.Checked = true;
            else if (key == "AutoCheck")
                item.AutoCheck = true;
            else if (key == "Hidden")
                item.Hidden = true;
            else if (key == "Tag")
                item.Tag = std::stoll(std::string(value));
            else if (key == "ShortCut") {
                item.ShortCut = Widen(value);
                if (!ParseShortCut(item.ShortCut))
                    Malformed(lineNumber, "unknown shortcut");
            } else if (key == "OnClick")
                item.OnClick = Widen(value);
            else
                Malformed(lineNumber, "unknown option");
        }
        item.Command = command++;
        items.push_back(std::move(item));
    }
    return items;
}

std::string LoadTextResource(const wchar_t* name)
{
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC resource = ::FindResourceW(module, name, MAKEINTRESOURCEW(10)); // RT_RCDATA
    if (!resource)
        throw std::logic_error("text resource missing");
    HGLOBAL loaded = ::LoadResource(module, resource);
    const char* bytes = static_cast<const char*>(::LockResource(loaded));
    return std::string(bytes, ::SizeofResource(module, resource));
}

TMenuItem::TMenuItem(TComponentOwner* owner, const TMenuItemDescription& description)
    : TComponent(owner, description.Name)
    , FCaption(description.Caption)
    , FTag(description.Tag)
    , FCommand(description.Command)
    , FChecked(description.Checked)
    , FAutoCheck(description.AutoCheck)
    , FVisible(!description.Hidden)
{
    if (!description.ShortCut.empty())
        FShortCut = ParseShortCut(description.ShortCut);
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
            item->OnClick = resolve(description.OnClick);
            if (!item->OnClick)
                throw std::logic_error("menu handler not found");
        }
        FCommands[item->Command()] = item.get();
        auto& siblings = *levels.back();
        siblings.push_back(std::move(item));
        levels.push_back(&siblings.back()->FItems);
    }

    FHandle.reset(::CreatePopupMenu());
    std::vector<ACCEL> accelerators;
    for (auto& item : FItems)
        BuildNative(FHandle.get(), *item);
    for (const auto& [command, item] : FCommands)
        if (item->FShortCut)
            accelerators.push_back({ static_cast<BYTE>(FVIRTKEY | item->FShortCut->Modifiers),
                item->FShortCut->Key, static_cast<WORD>(command) });
    if (!accelerators.empty())
        FAccelerators.reset(
            ::CreateAcceleratorTableW(accelerators.data(), static_cast<int>(accelerators.size())));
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
            text += L"\t" + ShortCutText(*item.FShortCut);
        info.dwTypeData = text.data();
        info.fState = item.FChecked ? MFS_CHECKED : MFS_UNCHECKED;
    }
    if (!item.FItems.empty()) {
        // The parent menu destroys its submenus, so only the root has an owner.
        item.FNativeSubMenu = ::CreatePopupMenu();
        for (auto& child : item.FItems)
            BuildNative(item.FNativeSubMenu, *child);
        info.fMask |= MIIM_SUBMENU;
        info.hSubMenu = item.FNativeSubMenu;
    }
    ::InsertMenuItemW(native, ::GetMenuItemCount(native), TRUE, &info);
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
    ::TrackPopupMenuEx(
        FHandle.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, x, y, owner, nullptr);
    ::PostMessageW(owner, WM_NULL, 0, 0);
}

} // namespace lumivane::win32
