// The slot rules over a store in memory that can fail any single call: each
// table below names every call its scenario makes (a check makes sure of
// it), fails each one in turn, and says what must be left in the store and
// what must be reported.
#include "SettingsSlots.h"
#include "FaultyStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace lumivane {

// Found by gtest through the argument's namespace.
static void PrintTo(const TFrameSettings& s, std::ostream* out)
{
    *out << "{" << s.Left << ", " << s.Top << ", " << s.Base << ", " << s.Times << ", " << s.Random
         << ", " << s.Lock << ", " << s.Frame << ", \"" << s.Picture << "\"}";
}

namespace {

using test::TFakeSettingsStore;
using TValues = TFakeSettingsStore::TValues;

constexpr char Exe[] = "C:\\Program Files\\写真 フレーム\\Lumivane.exe";
const std::string RunKey(RunKeyPath);
const std::string Armed = "\"C:\\Program Files\\写真 フレーム\\Lumivane.exe\" auto";

// The names of a slot's values in the order they are written.
const std::vector<std::string> WriteOrder
    = { "Left", "Top", "Base", "Times", "Random", "Frame", "Lock", "Picture" };
const std::vector<std::string> ReadOrder
    = { "Left", "Top", "Base", "Times", "Random", "Lock", "Frame", "Picture" };

std::string Slot(int number)
{
    return SlotKeyPath(number);
}

// A slot as a session end leaves it; distinct switch values show any mix-up.
TValues SlotValues(const TFrameSettings& s)
{
    return { { "Left", s.Left }, { "Top", s.Top }, { "Base", s.Base }, { "Times", s.Times },
        { "Random", s.Random }, { "Lock", s.Lock }, { "Frame", s.Frame },
        { "Picture", s.Picture } };
}

const TFrameSettings Saved { -20, 35, 480, 10000, 2, 3, 4, "C:\\My Pictures\\写真  a b.jpg" };
const TFrameSettings Older { 1, 2, 160, 500, 0, 1, 0, "C:\\old.jpg" };

std::string Failing(const char* verb, const std::string& path, const std::string& name = "")
{
    return std::string(verb) + " " + path + (name.empty() ? "" : " " + name);
}

template <typename TAction> std::string MessageOf(TAction action)
{
    try {
        action();
    } catch (const EError& error) {
        return error.what();
    }
    return "";
}

// Every call the scenario makes when nothing fails must have a row of its own.
void ExpectEveryCallFailedOnce(
    const char* scenario, const std::vector<std::string>& calls, const std::set<std::string>& rows)
{
    for (const std::string& call : calls)
        EXPECT_TRUE(rows.contains(call)) << scenario << ": no row fails " << call;
}

// --- the session-end save -------------------------------------------------

struct TSaveScenario {
    const char* Name;
    std::map<std::string, TValues> Before;
    std::optional<int> PreviousSlot;
};

struct TSaveRow {
    const TSaveScenario* Scenario;
    std::string Failing; // empty: nothing fails
    std::string Thrown; // empty: nothing thrown
    std::optional<int> Result; // when nothing is thrown
    int Slot; // the slot that should hold the frame (0: none)
    std::size_t Written; // how many of its values, in write order, are the frame's
    std::string RunValue;
};

TEST(SaveSettings, WritesTheValuesInOrderThenArms)
{
    TFakeSettingsStore store;
    EXPECT_EQ(SaveSettings(store, Saved, Exe), 1);
    std::vector<std::string> expected = { "Create " + Slot(1) };
    for (const std::string& name : WriteOrder)
        expected.push_back("Write " + Slot(1) + " " + name);
    expected.push_back("Create " + RunKey);
    expected.push_back("Write " + RunKey + " Lumivane");
    EXPECT_EQ(store.Calls, expected);
    EXPECT_EQ(store.Keys[Slot(1)], SlotValues(Saved));
    EXPECT_EQ(store.Keys[RunKey], (TValues { { "Lumivane", Armed } }));
}

TEST(SaveSettings, EveryFailingCallLeavesTheStoreAsItShould)
{
    const TSaveScenario fresh { "nothing saved yet", { { RunKey, { { "Lumivane", "" } } } }, {} };
    const TSaveScenario leftOver { "slots 1 and 2 left over",
        { { Slot(1), SlotValues(Older) }, { Slot(2), {} }, { RunKey, { { "Lumivane", "" } } } },
        {} };
    const TSaveScenario rewrite { "a second save into its own slot 1",
        { { Slot(1), SlotValues(Older) }, { Slot(2), {} }, { RunKey, { { "Lumivane", "" } } } },
        1 };
    const TSaveScenario rewriteTwo { "a second save into its own slot 2",
        { { Slot(2), SlotValues(Older) }, { RunKey, { { "Lumivane", "" } } } }, 2 };
    const std::string writeFailed = "' の設定に失敗しました";

    std::vector<TSaveRow> rows = {
        { &fresh, "", "", 1, 1, 8, Armed },
        // Nothing saved must arm nothing: armed, the next logon would start
        // an empty frame. The search stops there, silently.
        { &fresh, Failing("Create", Slot(1)), "", std::nullopt, 0, 0, "" },
        { &fresh, Failing("Create", RunKey), "", 1, 1, 8, "" },
        { &fresh, Failing("Write", RunKey, "Lumivane"), "'Lumivane" + writeFailed, {}, 1, 8, "" },

        { &leftOver, "", "", 3, 3, 8, "" },
        { &leftOver, Failing("Create", Slot(1)), "", std::nullopt, 0, 0, "" },
        { &leftOver, Failing("Create", Slot(2)), "", std::nullopt, 0, 0, "" },
        { &leftOver, Failing("Create", Slot(3)), "", std::nullopt, 0, 0, "" },

        { &rewrite, "", "", 1, 1, 8, Armed },
        // Its slot seems gone: a slot of its own is claimed afresh.
        { &rewrite, Failing("Open", Slot(1)), "", 3, 3, 8, "" },
        { &rewrite, Failing("Create", RunKey), "", 1, 1, 8, "" },
        { &rewrite, Failing("Write", RunKey, "Lumivane"), "'Lumivane" + writeFailed, {}, 1, 8, "" },

        { &rewriteTwo, "", "", 2, 2, 8, "" },
        { &rewriteTwo, Failing("Open", Slot(2)), "", 1, 1, 8, Armed },
    };
    // A write that fails throws its message and leaves the values after it
    // unwritten; nothing is armed.
    for (std::size_t i = 0; i < WriteOrder.size(); ++i) {
        const std::string message = "'" + WriteOrder[i] + writeFailed;
        rows.push_back({ &fresh, Failing("Write", Slot(1), WriteOrder[i]), message, {}, 1, i, "" });
        rows.push_back(
            { &leftOver, Failing("Write", Slot(3), WriteOrder[i]), message, {}, 3, i, "" });
        rows.push_back(
            { &rewrite, Failing("Write", Slot(1), WriteOrder[i]), message, {}, 1, i, "" });
        rows.push_back(
            { &rewriteTwo, Failing("Write", Slot(2), WriteOrder[i]), message, {}, 2, i, "" });
    }

    std::map<const TSaveScenario*, std::set<std::string>> failed;
    for (const TSaveRow& row : rows) {
        const TSaveScenario& scenario = *row.Scenario;
        std::string label = std::string(scenario.Name) + ", failing "
            + (row.Failing.empty() ? "nothing" : row.Failing);
        TFakeSettingsStore store;
        store.Keys = scenario.Before;
        store.Failing = row.Failing;
        std::optional<int> result;
        std::string thrown
            = MessageOf([&] { result = SaveSettings(store, Saved, Exe, scenario.PreviousSlot); });
        EXPECT_EQ(thrown, row.Thrown) << label;
        if (row.Thrown.empty()) {
            EXPECT_EQ(result, row.Result) << label;
        }
        if (!row.Failing.empty()) {
            failed[&scenario].insert(row.Failing);
            EXPECT_NE(
                std::find(store.Calls.begin(), store.Calls.end(), row.Failing), store.Calls.end())
                << label << ": the call is not made";
        }

        // The slot that takes the frame holds its first values and keeps
        // whatever it held before for the rest; every other key is untouched
        // but for the RunKey value.
        std::map<std::string, TValues> expected = scenario.Before;
        if (row.Slot != 0) {
            TValues& slot = expected[Slot(row.Slot)];
            TValues frame = SlotValues(Saved);
            for (std::size_t i = 0; i < row.Written; ++i)
                slot[WriteOrder[i]] = frame[WriteOrder[i]];
        }
        expected[RunKey]["Lumivane"] = row.RunValue;
        EXPECT_EQ(store.Keys, expected) << label;
    }
    for (const TSaveScenario* scenario : { &fresh, &leftOver, &rewrite, &rewriteTwo }) {
        TFakeSettingsStore store;
        store.Keys = scenario->Before;
        SaveSettings(store, Saved, Exe, scenario->PreviousSlot);
        ExpectEveryCallFailedOnce(scenario->Name, store.Calls, failed[scenario]);
    }
}

TEST(SaveSettings, TwentySlotsTakenWriteNothingWhicheverCreateFails)
{
    std::map<std::string, TValues> full = { { RunKey, { { "Lumivane", "" } } } };
    for (int number = 1; number <= SlotCount; ++number)
        full[Slot(number)] = {};
    std::vector<std::string> failing = { "" };
    for (int number = 1; number <= SlotCount; ++number)
        failing.push_back(Failing("Create", Slot(number)));
    for (const std::string& call : failing) {
        TFakeSettingsStore store;
        store.Keys = full;
        store.Failing = call;
        EXPECT_EQ(SaveSettings(store, Saved, Exe), std::nullopt) << call;
        EXPECT_EQ(store.Keys, full) << call;
        if (call.empty()) {
            EXPECT_EQ(store.Calls, std::vector<std::string>(failing.begin() + 1, failing.end()));
        }
    }
}

TEST(ClaimFreeSlot, TakesOnlyAKeyThisCallCreated)
{
    // An empty key is a taken slot: values or not, somebody made it.
    TFakeSettingsStore store;
    store.Keys = { { Slot(1), {} }, { Slot(2), SlotValues(Older) }, { Slot(4), {} } };
    std::optional<TSlotClaim> claim = ClaimFreeSlot(store);
    ASSERT_TRUE(claim && claim->Key);
    EXPECT_EQ(claim->Number, 3);
    EXPECT_EQ(ClaimFreeSlot(store)->Number, 5);
    // The search stops at a slot that cannot be created, with no key.
    store.Failing = "Create " + Slot(6);
    claim = ClaimFreeSlot(store);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->Number, 6);
    EXPECT_FALSE(claim->Key);
    EXPECT_FALSE(store.Keys.contains(Slot(7)));
}

// --- disarming at every start ---------------------------------------------

TEST(DisarmAutoStart, EveryFailingCall)
{
    struct TRow {
        std::string Failing;
        std::string Thrown;
        std::string RunValue;
    };
    const TRow rows[] = {
        { "", "", "" },
        { Failing("Create", RunKey), "", Armed }, // passed over silently
        { Failing("Write", RunKey, "Lumivane"), "'Lumivane' の設定に失敗しました", Armed },
    };
    std::set<std::string> failed;
    for (const TRow& row : rows) {
        TFakeSettingsStore store;
        store.Keys = { { RunKey, { { "Lumivane", Armed } } } };
        store.Failing = row.Failing;
        EXPECT_EQ(MessageOf([&] { DisarmAutoStart(store); }), row.Thrown) << row.Failing;
        EXPECT_EQ(store.Keys[RunKey]["Lumivane"], TFakeSettingsStore::TValue(row.RunValue))
            << row.Failing;
        if (row.Failing.empty()) {
            EXPECT_EQ(store.Calls,
                (std::vector<std::string> { "Create " + RunKey, "Write " + RunKey + " Lumivane" }));
        }
        failed.insert(row.Failing);
    }
    TFakeSettingsStore store;
    DisarmAutoStart(store);
    ExpectEveryCallFailedOnce("disarm", store.Calls, failed);
    // A RunKey key that is missing is created.
    EXPECT_EQ(store.Keys[RunKey], (TValues { { "Lumivane", "" } }));
}

// --- the restore at logon -------------------------------------------------

// What the restoring frame and the launcher were handed.
class TRecordingFrame final : public TRestoringFrame, public TFrameLauncher {
public:
    void ApplyFrameSettings(const TFrameSettings& settings) override
    {
        if (CannotShow)
            throw EError("ファイルが見つかりません");
        Applied = settings;
    }
    void ReportError(const EError& error) override { Reported.emplace_back(error.what()); }
    void LaunchFrame(const TFrameSettings& settings) override
    {
        if (CannotLaunch == settings)
            throw EError("ShellExecuteExW に失敗しました (エラー 2): ファイルが見つかりません");
        Launched.push_back(settings);
    }

    bool CannotShow = false;
    std::optional<TFrameSettings> CannotLaunch;
    std::optional<TFrameSettings> Applied;
    std::vector<TFrameSettings> Launched;
    std::vector<std::string> Reported;
};

std::set<int> SlotsLeft(const TFakeSettingsStore& store)
{
    std::set<int> left;
    for (int number = 0; number <= SlotCount + 1; ++number)
        if (store.Keys.contains(Slot(number)))
            left.insert(number);
    return left;
}

TEST(RestoreSlots, EveryFailingCallLosesAtMostItsOwnSlot)
{
    // Slots 1, 3 and 20 with gaps between; slot 21 is no slot.
    const std::map<int, TFrameSettings> saved = {
        { 1, { 10, 20, 320, 5000, 0, 1, 1, "C:\\a.jpg" } },
        { 3, { -20, 35, 480, 10000, 1, 0, 1, "C:\\b.bmp" } },
        { 20, { 5, 6, 160, 0, 0, 0, 0, "" } },
    };
    struct TRow {
        std::string Failing;
        int Lost; // the slot that is not applied or launched (0: none)
        std::string Reported; // empty: nothing
        bool Stays; // the lost slot is still in the store afterwards
    };
    std::vector<TRow> rows = { { "", 0, "", false } };
    for (const auto& [number, settings] : saved) {
        // One that cannot be opened looks like a gap: left for the next logon.
        rows.push_back({ Failing("Open", Slot(number)), number, "", true });
        for (const std::string& name : ReadOrder)
            rows.push_back({ Failing("Read", Slot(number), name), number,
                "'" + name + "' の取得に失敗しました", false });
        // One that cannot be removed would come back at every logon, one
        // frame more each time: it is not restored, and it is reported.
        rows.push_back({ Failing("Delete", Slot(number)), number,
            "'" + Slot(number) + "' の削除に失敗しました", true });
    }
    for (int number = 1; number <= SlotCount; ++number)
        if (!saved.contains(number))
            rows.push_back({ Failing("Open", Slot(number)), 0, "", false });

    std::set<std::string> failed;
    for (const TRow& row : rows) {
        TFakeSettingsStore store;
        for (const auto& [number, settings] : saved)
            store.Keys[Slot(number)] = SlotValues(settings);
        store.Keys[Slot(21)] = SlotValues(saved.at(1));
        store.Failing = row.Failing;
        TRecordingFrame frame;
        RestoreSlots(store, frame, frame);

        const std::string label = row.Failing.empty() ? "nothing fails" : row.Failing;
        std::optional<TFrameSettings> applied;
        std::vector<TFrameSettings> launched;
        for (const auto& [number, settings] : saved) {
            if (number == row.Lost)
                continue;
            if (number == 1)
                applied = settings;
            else
                launched.push_back(settings);
        }
        EXPECT_EQ(frame.Applied, applied) << label;
        EXPECT_EQ(frame.Launched, launched) << label;
        EXPECT_EQ(frame.Reported,
            row.Reported.empty() ? std::vector<std::string> {}
                                 : std::vector<std::string> { row.Reported })
            << label;
        std::set<int> left = { 21 };
        if (row.Stays)
            left.insert(row.Lost);
        EXPECT_EQ(SlotsLeft(store), left) << label;
        failed.insert(row.Failing);
    }
    TFakeSettingsStore store;
    for (const auto& [number, settings] : saved)
        store.Keys[Slot(number)] = SlotValues(settings);
    TRecordingFrame frame;
    RestoreSlots(store, frame, frame);
    ExpectEveryCallFailedOnce("restore", store.Calls, failed);
    // Each slot is read whole, closed and then removed, in slot order.
    std::vector<std::string> slotOne = { "Open " + Slot(1) };
    for (const std::string& name : ReadOrder)
        slotOne.push_back("Read " + Slot(1) + " " + name);
    slotOne.push_back("Delete " + Slot(1));
    slotOne.push_back("Open " + Slot(2));
    EXPECT_EQ(std::vector<std::string>(store.Calls.begin(), store.Calls.begin() + 11), slotOne);
}

TEST(RestoreSlots, BrokenSlotsAreReportedRemovedAndPassed)
{
    struct TRow {
        const char* Name;
        std::function<void(TValues&)> Break;
        std::string Reported;
    };
    const TRow rows[] = {
        { "a missing integer", [](TValues& v) { v.erase("Top"); }, "'Top' の取得に失敗しました" },
        { "a string for an integer", [](TValues& v) { v["Base"] = "320"; },
            "'Base' のデータ型が不正です" },
        { "an integer for the picture", [](TValues& v) { v["Picture"] = 7; },
            "'Picture' のデータ型が不正です" },
        { "an empty key", [](TValues& v) { v.clear(); }, "'Left' の取得に失敗しました" },
    };
    const TFrameSettings first { 10, 20, 320, 0, 0, 0, 0, "" };
    const TFrameSettings third { 30, 40, 240, 0, 0, 0, 0, "" };
    for (const TRow& row : rows) {
        TFakeSettingsStore store;
        store.Keys[Slot(1)] = SlotValues(first);
        store.Keys[Slot(2)] = SlotValues(Older);
        store.Keys[Slot(3)] = SlotValues(third);
        row.Break(store.Keys[Slot(2)]);
        TRecordingFrame frame;
        RestoreSlots(store, frame, frame);
        EXPECT_EQ(frame.Applied, first) << row.Name;
        EXPECT_EQ(frame.Launched, std::vector<TFrameSettings> { third }) << row.Name;
        EXPECT_EQ(frame.Reported, std::vector<std::string> { row.Reported }) << row.Name;
        EXPECT_TRUE(SlotsLeft(store).empty()) << row.Name;
    }
    // A missing picture reads as none.
    TFakeSettingsStore store;
    store.Keys[Slot(2)] = SlotValues(Older);
    store.Keys[Slot(2)].erase("Picture");
    TRecordingFrame frame;
    RestoreSlots(store, frame, frame);
    TFrameSettings bare = Older;
    bare.Picture.clear();
    EXPECT_EQ(frame.Launched, std::vector<TFrameSettings> { bare });
    EXPECT_TRUE(frame.Reported.empty());
}

TEST(RestoreSlots, ABrokenSlotThatCannotBeRemovedIsReportedOnceAsStaying)
{
    TFakeSettingsStore store;
    store.Keys[Slot(2)] = {};
    store.Keys[Slot(3)] = SlotValues(Older);
    store.Failing = "Delete " + Slot(2);
    TRecordingFrame frame;
    RestoreSlots(store, frame, frame);
    EXPECT_EQ(
        frame.Reported, std::vector<std::string> { "'" + Slot(2) + "' の削除に失敗しました" });
    EXPECT_EQ(frame.Launched, std::vector<TFrameSettings> { Older });
    EXPECT_EQ(SlotsLeft(store), std::set<int> { 2 });
}

TEST(RestoreSlots, ASlotOneThatCannotBeShownStrandsNoOther)
{
    TFakeSettingsStore store;
    store.Keys[Slot(1)] = SlotValues(Saved);
    store.Keys[Slot(2)] = SlotValues(Older);
    TRecordingFrame frame;
    frame.CannotShow = true;
    RestoreSlots(store, frame, frame);
    EXPECT_EQ(frame.Reported, std::vector<std::string> { "ファイルが見つかりません" });
    EXPECT_EQ(frame.Launched, std::vector<TFrameSettings> { Older });
    EXPECT_TRUE(SlotsLeft(store).empty());
}

// Taken from its slot before the launch, a frame whose process does not start
// would be lost for good: it is reported and written back, so the next logon
// tries it again, and the slots after it are restored all the same.
TEST(RestoreSlots, AFrameThatCannotBeLaunchedGoesBackIntoItsSlot)
{
    const std::string launchFailed
        = "ShellExecuteExW に失敗しました (エラー 2): ファイルが見つかりません";
    const TFrameSettings first { 10, 20, 320, 0, 0, 0, 0, "" };
    const TFrameSettings third { 30, 40, 240, 0, 0, 0, 0, "" };
    struct TRow {
        const char* Name;
        std::string Failing;
        std::vector<std::string> Reported;
        bool PutBack;
        std::set<int> Left;
    };
    const TRow rows[] = {
        { "written back", "", { launchFailed }, true, { 2 } },
        { "the slot cannot be made again", "Create " + Slot(2),
            { launchFailed, "'" + Slot(2) + "' の設定に失敗しました" }, false, {} },
        { "a value cannot be written back", "Write " + Slot(2) + " Times",
            // Left half written: the next logon reports it as broken and removes it.
            { launchFailed, "'Times' の設定に失敗しました" }, false, { 2 } },
    };
    for (const TRow& row : rows) {
        TFakeSettingsStore store;
        store.Keys[Slot(1)] = SlotValues(first);
        store.Keys[Slot(2)] = SlotValues(Older);
        store.Keys[Slot(3)] = SlotValues(third);
        store.Failing = row.Failing;
        TRecordingFrame frame;
        frame.CannotLaunch = Older;
        RestoreSlots(store, frame, frame);
        EXPECT_EQ(frame.Applied, first) << row.Name;
        EXPECT_EQ(frame.Launched, std::vector<TFrameSettings> { third }) << row.Name;
        EXPECT_EQ(frame.Reported, row.Reported) << row.Name;
        EXPECT_EQ(SlotsLeft(store), row.Left) << row.Name;
        if (row.PutBack) {
            EXPECT_EQ(store.Keys[Slot(2)], SlotValues(Older)) << row.Name;
        }
    }
    // The next logon restores it, and then it is gone.
    TFakeSettingsStore store;
    store.Keys[Slot(2)] = SlotValues(Older);
    TRecordingFrame failing;
    failing.CannotLaunch = Older;
    RestoreSlots(store, failing, failing);
    TRecordingFrame next;
    RestoreSlots(store, next, next);
    EXPECT_EQ(next.Launched, std::vector<TFrameSettings> { Older });
    EXPECT_TRUE(next.Reported.empty());
    EXPECT_TRUE(SlotsLeft(store).empty());
}

} // namespace
} // namespace lumivane
