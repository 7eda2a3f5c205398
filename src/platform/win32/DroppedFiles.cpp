/*
 * Reads the number of items and their paths from a drop through DragQueryFileW.
 */
#include "DroppedFiles.h"

namespace lumivane::win32 {

int TDroppedFiles::Count() const
{
    return static_cast<int>(::DragQueryFileW(FDrop.get(), 0xFFFFFFFF, nullptr, 0));
}

std::wstring TDroppedFiles::FileName(int index) const
{
    UINT item = static_cast<UINT>(index);
    UINT length = ::DragQueryFileW(FDrop.get(), item, nullptr, 0);
    if (length == 0)
        return {};
    // The queried length excludes the terminating null, which needs room here and is cut off by
    // the resize.
    std::wstring name(length + 1, L'\0');
    name.resize(::DragQueryFileW(FDrop.get(), item, name.data(), length + 1));
    return name;
}

} // namespace lumivane::win32
