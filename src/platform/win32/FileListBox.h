#pragma once

#include "Component.h"

#include "Stepping.h"

#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace lumivane::win32 {

// The long names of a folder's plain files as a folder list holds them
// (hidden and system files, folders and volume labels left out), in its
// order; nothing when the folder cannot be read. The current directory stays.
std::vector<std::wstring> ReadFolderEntries(const std::wstring& directory);

// The list of the plain files of one folder, never shown. It holds the
// folder, the long names of its files (hidden and system files, folders and
// volume labels left out) in the user's case-insensitive order, and at most
// one selected entry. It reads the folder when it changes to another one and
// when asked to (Reread); setting the same folder again reads nothing.
class TFileListBox final : public TComponent, public TFolderList {
public:
    // Lists the process's current directory.
    TFileListBox(TComponentOwner* owner, std::wstring name);

    const std::wstring& Directory() const { return FDirectory; }
    // An empty path or the folder already listed (in any case) changes
    // nothing; any other one becomes the current directory and is read
    // afresh, with nothing selected. A folder that cannot be entered raises
    // the input/output error of its system error code and changes nothing.
    void SetDirectory(const std::wstring& directory);

    int Count() const override { return static_cast<int>(FItems.size()); }
    const std::wstring& Item(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
    const std::vector<std::wstring>& Items() const { return FItems; }

    // The first entry equal to the name without regard to case, or -1,
    // found by halving the sorted list.
    int IndexOf(std::wstring_view name) const override;
    // The listed folder read once more, with nothing selected; the current
    // directory stays where it is. A folder that has gone lists nothing.
    void Reread() override;

    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int index);

    // Folder + "\" + selected name (no extra "\" after a drive root); empty
    // when nothing is selected.
    std::wstring FileName() const;

private:
    void ReadDirectory();

    std::wstring FDirectory;
    std::vector<std::wstring> FItems;
    int FItemIndex = -1;
};

} // namespace lumivane::win32
