#pragma once

#include "Handle.h"

#include <string>
#include <windows.h>

#include <shellapi.h>

namespace lumivane::win32 {

// The drop of WM_DROPFILES belongs to the window that receives it, which
// gives it back with DragFinish.
using TUniqueHdrop = TUniqueHandle<TNullInvalidTraits<HDROP, ::DragFinish>>;

// The files and folders of one drop (WM_DROPFILES), in the order the drop
// lists them. The drop is given back when this ends, on every path, also when
// showing what was dropped fails.
class TDroppedFiles {
public:
    explicit TDroppedFiles(HDROP drop)
        : FDrop(drop)
    {
    }

    int Count() const;
    // The full path of one item; empty when the drop has no such item.
    std::wstring FileName(int index) const;

private:
    TUniqueHdrop FDrop;
};

} // namespace lumivane::win32
