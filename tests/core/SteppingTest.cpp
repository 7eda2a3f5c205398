#include "Stepping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace lumivane {
namespace {

// A folder list whose folder holds OnDisk: what the list shows is what it
// read last, and a re-read takes OnDisk afresh.
class TFakeFolder final : public TFolderList {
public:
    TFakeFolder(std::vector<std::wstring> listed, std::vector<std::wstring> onDisk)
        : Listed(std::move(listed))
        , OnDisk(std::move(onDisk))
    {
    }

    int Count() const override { return static_cast<int>(Listed.size()); }
    int IndexOf(std::wstring_view name) const override
    {
        for (std::size_t i = 0; i < Listed.size(); ++i)
            if (Folded(Listed[i]) == Folded(name))
                return static_cast<int>(i);
        return -1;
    }
    void Reread() override
    {
        Listed = OnDisk;
        ++Rereads;
    }

    std::vector<std::wstring> Listed;
    std::vector<std::wstring> OnDisk;
    int Rereads = 0;

private:
    static std::wstring Folded(std::wstring_view name)
    {
        std::wstring folded(name);
        for (wchar_t& c : folded)
            c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
        return folded;
    }
};

// Hands out the numbers it was given and notes the counts it was asked for.
class TScriptedRandom final : public TRandomSource {
public:
    explicit TScriptedRandom(std::deque<int> numbers)
        : FNumbers(std::move(numbers))
    {
    }
    int Below(int count) override
    {
        Asked.push_back(count);
        int number = FNumbers.empty() ? 0 : FNumbers.front();
        if (!FNumbers.empty())
            FNumbers.pop_front();
        return number;
    }
    std::vector<int> Asked;

private:
    std::deque<int> FNumbers;
};

const std::vector<std::wstring> Four = { L"a.jpg", L"B.jpg", L"c.txt", L"d.bmp" };

struct TStepCase {
    const char* Name;
    std::vector<std::wstring> Listed;
    std::vector<std::wstring> OnDisk;
    std::wstring Current;
    int Delta;
    bool Random;
    std::optional<int> Expected;
    int Rereads;
    std::vector<int> RandomAsked; // the counts the random source was asked for
};

TEST(StepIndex, LooksUpMovesAndWraps)
{
    const TStepCase cases[] = {
        { "next from the last wraps to the first", Four, Four, L"d.bmp", +1, false, 0, 0, {} },
        { "previous from the first wraps to the last", Four, Four, L"a.jpg", -1, false, 3, 0, {} },
        { "next in the middle", Four, Four, L"B.jpg", +1, false, 2, 0, {} },
        { "previous in the middle", Four, Four, L"c.txt", -1, false, 1, 0, {} },
        { "the name in another case is found by the list", Four, Four, L"D.BMP", -1, false, 2, 0,
            {} },
        { "a single entry, next", { L"only.bmp" }, { L"only.bmp" }, L"only.bmp", +1, false, 0, 0,
            {} },
        { "a single entry, previous", { L"only.bmp" }, { L"only.bmp" }, L"only.bmp", -1, false, 0,
            0, {} },
        { "random takes the source's number over the whole list", Four, Four, L"a.jpg", +1, true, 2,
            0, { 4 } },
        { "random with a single entry asks for one of one", { L"only.bmp" }, { L"only.bmp" },
            L"only.bmp", -1, true, 0, 0, { 1 } },
        // The folder was read before the current picture was put there.
        { "a name read only now is found after one re-read", { L"a.jpg", L"b.jpg" },
            { L"a.jpg", L"b.jpg", L"c.jpg" }, L"c.jpg", +1, false, 0, 1, {} },
        { "and stepped back from in the new list", { L"a.jpg", L"b.jpg" },
            { L"a.jpg", L"b.jpg", L"c.jpg" }, L"c.jpg", -1, false, 1, 1, {} },
        { "random after a re-read counts the new list", { L"a.jpg" },
            { L"a.jpg", L"b.jpg", L"c.jpg" }, L"b.jpg", +1, true, 2, 1, { 3 } },
        { "a name still missing after the re-read does nothing", Four, Four, L"gone.jpg", +1, false,
            std::nullopt, 1, {} },
        { "a folder that has gone lists nothing", Four, {}, L"gone.jpg", +1, true, std::nullopt, 1,
            {} },
        { "no name is never looked for on disk", Four, Four, L"", +1, false, std::nullopt, 0, {} },
        { "a listed name is not read again, new files or not", { L"a.jpg", L"b.jpg" },
            { L"a.jpg", L"b.jpg", L"c.jpg" }, L"b.jpg", +1, false, 0, 0, {} },
    };
    for (const TStepCase& c : cases) {
        TFakeFolder folder(c.Listed, c.OnDisk);
        // Each random step draws 2, or 0 from a list of one.
        TScriptedRandom random({ c.Listed.size() == 1 && c.OnDisk.size() == 1 ? 0 : 2 });
        EXPECT_EQ(StepIndex(folder, c.Current, c.Delta, c.Random, random), c.Expected) << c.Name;
        EXPECT_EQ(folder.Rereads, c.Rereads) << c.Name;
        EXPECT_EQ(random.Asked, c.RandomAsked) << c.Name;
    }
}

// Case-insensitive order of ASCII names, as a folder list sorts them.
int CompareFolded(std::wstring_view left, std::wstring_view right)
{
    const std::size_t common = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto a = std::towlower(static_cast<std::wint_t>(left[i]));
        const auto b = std::towlower(static_cast<std::wint_t>(right[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    return left.size() == right.size() ? 0 : left.size() < right.size() ? -1 : 1;
}

// The position a search from the start finds: the first entry equal to the name.
int FirstEqual(const std::vector<std::wstring>& entries, std::wstring_view name)
{
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (CompareFolded(entries[i], name) == 0)
            return static_cast<int>(i);
    return -1;
}

int CeilLog2(int n)
{
    int bits = 0;
    while ((1LL << bits) < n)
        ++bits;
    return bits;
}

// Every listed name, names equal but for case, and names that sort before,
// between and after the entries are found where a search from the start
// finds them, in at most ceil(log2(count + 1)) comparisons.
TEST(SortedIndexOf, FindsTheFirstEqualEntryInLogarithmicComparisons)
{
    const std::vector<std::vector<std::wstring>> lists = {
        {},
        { L"a.jpg" },
        { L"a.jpg", L"b.jpg" },
        Four,
        // Names equal but for case lie side by side in the order they were
        // read (a case-sensitive file system holds all three).
        { L"a.jpg", L"IMG.jpg", L"img.JPG", L"Img.jpg", L"z.jpg" },
        { L"IMG.jpg", L"img.JPG" },
        { L"img1.jpg", L"img10.jpg", L"img2.jpg", L"IMG20.jpg", L"img3.jpg" },
    };
    const std::vector<std::wstring> absent
        = { L"", L"0.jpg", L"a", L"a.jpgx", L"c.jpg", L"img", L"img15.jpg", L"zz.jpg" };
    for (const auto& list : lists) {
        std::vector<std::wstring> names = list;
        names.insert(names.end(), absent.begin(), absent.end());
        names.push_back(L"IMG.JPG");
        names.push_back(L"D.BMP");
        for (const std::wstring& name : names) {
            int comparisons = 0;
            const int index = SortedIndexOf(static_cast<int>(list.size()), [&](int i) {
                ++comparisons;
                return CompareFolded(list[static_cast<std::size_t>(i)], name);
            });
            EXPECT_EQ(index, FirstEqual(list, name))
                << std::string(name.begin(), name.end()) << " among " << list.size();
            EXPECT_LE(comparisons, CeilLog2(static_cast<int>(list.size()) + 1));
        }
    }
}

TEST(SortedIndexOf, ALargeListTakesSeventeenComparisonsAtMost)
{
    // 100,000 entries, each equal to its own number: every position, and the
    // gaps before, between and after them.
    constexpr int Count = 100000;
    for (int target = -1; target <= 2 * Count; target += 7) {
        int comparisons = 0;
        const int index = SortedIndexOf(Count, [&](int i) {
            ++comparisons;
            return 2 * i < target ? -1 : 2 * i > target ? 1 : 0;
        });
        EXPECT_EQ(index, target >= 0 && target % 2 == 0 && target < 2 * Count ? target / 2 : -1)
            << target;
        ASSERT_LE(comparisons, 17) << target;
    }
}

TEST(StepIndex, TheSeededSourceStaysInRangeAndReachesEveryEntry)
{
    TSeededRandom random;
    random.Seed(12345);
    std::vector<int> seen(5, 0);
    for (int i = 0; i < 500; ++i) {
        int number = random.Below(5);
        ASSERT_GE(number, 0);
        ASSERT_LT(number, 5);
        ++seen[static_cast<std::size_t>(number)];
    }
    for (int count : seen)
        EXPECT_GT(count, 0);
    EXPECT_EQ(random.Below(1), 0);
}

} // namespace
} // namespace lumivane
