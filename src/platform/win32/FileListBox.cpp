#include "FileListBox.h"

#include "Handle.h"
#include "Path.h"

#include "Error.h"

#include <algorithm>

namespace lumivane::win32 {

std::vector<std::wstring> ReadFolderEntries(const std::wstring& directory)
{
    std::vector<std::wstring> entries;
    WIN32_FIND_DATAW found;
    TUniqueFindHandle search(::FindFirstFileExW(JoinPath(directory, L"*.*").c_str(),
        FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0));
    if (!search)
        return entries;
    // 0x8 is the old volume-label bit; it is left out with folders, hidden
    // and system files.
    constexpr DWORD LeftOut
        = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 0x8;
    do {
        if (!(found.dwFileAttributes & LeftOut))
            entries.emplace_back(found.cFileName);
    } while (::FindNextFileW(search.get(), &found));
    // IndexOf searches the list by this same comparison.
    std::stable_sort(
        entries.begin(), entries.end(), [](const std::wstring& left, const std::wstring& right) {
            return CompareText(left, right) < 0;
        });
    return entries;
}

TFileListBox::TFileListBox(TComponentOwner* owner, std::wstring name)
    : TComponent(owner, std::move(name))
    , FDirectory(CurrentDirectory())
{
    ReadDirectory();
}

void TFileListBox::SetDirectory(const std::wstring& directory)
{
    if (directory.empty() || SameText(directory, FDirectory))
        return;
    if (!::SetCurrentDirectoryW(directory.c_str()))
        throw EError(InOutErrorMessage(::GetLastError()));
    FDirectory = CurrentDirectory();
    Reread();
}

void TFileListBox::Reread()
{
    FItems.clear();
    FItemIndex = -1;
    ReadDirectory();
}

void TFileListBox::ReadDirectory()
{
    FItems = ReadFolderEntries(FDirectory);
}

int TFileListBox::IndexOf(std::wstring_view name) const
{
    // The entries are sorted by CompareText (ReadFolderEntries), so the same
    // comparison finds a name in a 100,000-file folder in 17 steps.
    return SortedIndexOf(Count(),
        [&](int index) { return CompareText(FItems[static_cast<std::size_t>(index)], name); });
}

void TFileListBox::SetItemIndex(int index)
{
    FItemIndex = index >= 0 && index < Count() ? index : -1;
}

std::wstring TFileListBox::FileName() const
{
    if (FItemIndex < 0)
        return {};
    return JoinPath(FDirectory, FItems[static_cast<std::size_t>(FItemIndex)]);
}

} // namespace lumivane::win32
