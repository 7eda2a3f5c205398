#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string_view>

namespace lumivane {

// The folder list as a step sees it: the entries of the current picture's
// folder, named as the file system spells them (UTF-16 on Windows).
class TFolderList {
public:
    virtual ~TFolderList() = default;

    virtual int Count() const = 0;
    // The position of the first entry equal to name, compared as the file
    // system compares names (without regard to case); -1 when absent.
    virtual int IndexOf(std::wstring_view name) const = 0;
    // Reads the folder's entries again: files added since are listed,
    // removed ones are dropped.
    virtual void Reread() = 0;

protected:
    TFolderList() = default;
    TFolderList(const TFolderList&) = default;
    TFolderList& operator=(const TFolderList&) = default;
};

// The first of count sorted entries that equals a name, in at most
// ceil(log2(count + 1)) comparisons; -1 when none does. compare(i) tells
// where entry i sorts against the name (< 0 before it, 0 equal, > 0 after),
// and must be the very comparison the entries were sorted by: entries that
// compare equal (names that differ only in case) then lie side by side, and
// the first of them is found, as a search from the start would find it.
int SortedIndexOf(int count, const std::function<int(int index)>& compare);

class TRandomSource {
public:
    virtual ~TRandomSource() = default;
    // Uniform in 0 … count − 1; count is at least 1.
    virtual int Below(int count) = 0;

protected:
    TRandomSource() = default;
    TRandomSource(const TRandomSource&) = default;
    TRandomSource& operator=(const TRandomSource&) = default;
};

// The entry a step from the entry called name lands on: a random one, or the
// one delta places on, wrapping past either end. A name that is not listed
// has the list read once more first, since a picture opened from its folder
// after the folder was read is not among the entries; nothing when it is
// still not there (or there is no name), and the step does nothing.
std::optional<int> StepIndex(
    TFolderList& list, std::wstring_view name, int delta, bool random, TRandomSource& randomSource);

// The frame's own random source: a Mersenne twister seeded once.
class TSeededRandom final : public TRandomSource {
public:
    void Seed(std::uint32_t seed) { FEngine.seed(seed); }
    int Below(int count) override
    {
        return std::uniform_int_distribution<int>(0, count - 1)(FEngine);
    }

private:
    std::mt19937 FEngine;
};

} // namespace lumivane
