#include "Stepping.h"

namespace lumivane {

int SortedIndexOf(int count, const std::function<int(int index)>& compare)
{
    // The first entry that does not sort before the name lies in [low, high);
    // found is what it compared as, once one was seen.
    int low = 0;
    int high = count;
    int found = 1;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        const int order = compare(middle);
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
            found = order;
        }
    }
    return low < count && found == 0 ? low : -1;
}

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
