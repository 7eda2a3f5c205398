#include "Stepping.h"

namespace lumivane {

std::optional<int> StepIndex(
    TFolderList& list, std::wstring_view name, int delta, bool random, TRandomSource& randomSource)
{
    // No name is ever an entry, so reading the folder again could not help.
    if (name.empty())
        return std::nullopt;
    int index = list.IndexOf(name);
    if (index < 0) {
        list.Reread();
        index = list.IndexOf(name);
        if (index < 0)
            return std::nullopt;
    }
    int count = list.Count();
    if (random)
        index = randomSource.Below(count);
    else
        index += delta;
    if (index >= count)
        index = 0;
    else if (index < 0)
        index = count - 1;
    return index;
}

} // namespace lumivane
