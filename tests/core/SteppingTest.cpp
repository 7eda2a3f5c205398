#include "Stepping.h"

#include <gtest/gtest.h>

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
