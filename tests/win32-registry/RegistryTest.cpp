/*
 * Checks the registry key class and the slot and auto-start functions against the real
 * HKEY_CURRENT_USER. The raw helpers call the Windows API directly, so what the tested code writes
 * is read back without it, and what it reads is often planted without it. The fixture clears the
 * Lumivane tree around each case and saves and restores the Run value. Because the cases share
 * these fixed keys, two runs under one user must not overlap.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <thread>
#include <vector>

#include "Error.h"
#include "Registry.h"
#include "RegistryStore.h"
#include "SettingsSlots.h"
#include "Unicode.h"

namespace lumivane::win32 {
namespace {

// Raw registry access for the checks, independent of the code under test.
// Paths here are API paths, without the leading backslash.
constexpr wchar_t LumivaneKey[] = L"Software\\Lumivane";
constexpr wchar_t RunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Spaces and Japanese in the path make the checks cover both the quoting of the command and the
// conversion from UTF-8 to UTF-16.
constexpr char ExePath[] = "C:\\Program Files\\写真 フレーム\\Lumivane.exe";

std::wstring SlotPath(int number)
{
    return std::wstring(LumivaneKey) + L"\\" + std::to_wstring(number);
}

// Any failure to open counts as absent, not just a missing key.
bool RawKeyExists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(key);
    return true;
}

// Missing parent keys are made as well, and a key that exists is opened with its values untouched.
// A failed ASSERT_EQ leaves only this helper, not the case that called it.
void RawCreateKey(const std::wstring& path)
{
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                  &key, nullptr),
        ERROR_SUCCESS);
    ::RegCloseKey(key);
}

// Creates the key if needed and stores type and byte count exactly as given, without checking that
// they fit together. Cases rely on this to plant malformed values, such as a REG_DWORD of two
// bytes.
void RawSet(const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                  &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(
        ::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    ::RegCloseKey(key);
}

void RawSetDword(const std::wstring& path, const wchar_t* name, DWORD value)
{
    RawSet(path, name, REG_DWORD, &value, sizeof value);
}

void RawSetString(const std::wstring& path, const wchar_t* name, const std::wstring& value)
{
    // The size is in bytes and counts the terminating zero: "12" is stored as 6 bytes.
    RawSet(path, name, REG_SZ, value.c_str(),
        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// A value as the registry returned it. An absent one keeps the defaults, so Dword() gives 0 and
// Wide() an empty text; check Present, Type or the size where that matters.
struct TRawValue {
    bool Present = false;
    DWORD Type = REG_NONE;
    std::vector<BYTE> Bytes;

    DWORD Dword() const
    {
        DWORD value = 0;
        // Copies at most four bytes into a zeroed DWORD, so a shorter value leaves the upper bytes
        // zero and a longer one is cut.
        std::copy_n(
            Bytes.begin(), std::min<std::size_t>(Bytes.size(), 4), reinterpret_cast<BYTE*>(&value));
        return value;
    }
    // The stored UTF-16 text, terminating zero included if it was stored.
    std::wstring Wide() const
    {
        // Built from a length, not up to the first zero, so a stored terminator stays in the text
        // and can be compared.
        return std::wstring(
            reinterpret_cast<const wchar_t*>(Bytes.data()), Bytes.size() / sizeof(wchar_t));
    }
};

TRawValue RawGet(const std::wstring& path, const wchar_t* name)
{
    TRawValue value;
    DWORD size = 0;
    // The first call has no buffer and only asks for type and size; the second fetches the data.
    // RRF_NOEXPAND keeps variables such as %TEMP% as they were stored.
    if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND,
            &value.Type, nullptr, &size)
        != ERROR_SUCCESS)
        return value;
    value.Present = true;
    value.Bytes.resize(size);
    ::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &value.Type,
        value.Bytes.data(), &size);
    // The second call sets size to the bytes it delivered, which can be fewer than the room first
    // asked for.
    value.Bytes.resize(size);
    return value;
}

// The text a REG_SZ is expected to hold: the characters and one terminating zero.
std::wstring Stored(const std::string& utf8)
{
    return Widen(utf8) + L'\0';
}

// Every case starts without any slot and leaves the Run entry as it found it,
// since the prefix these run in may be the one later tests start from.
class RegistryTest : public testing::Test {
protected:
    void SetUp() override
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, LumivaneKey);
        // Saved before the case runs, since several cases arm or disarm this entry.
        FRunBefore = RawGet(RunKey, L"Lumivane");
    }

    void TearDown() override
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, LumivaneKey);
        // Restores the old type and bytes, or deletes the value if there was none before. That
        // branch opens the Run key without creating it.
        if (FRunBefore.Present) {
            RawSet(RunKey, L"Lumivane", FRunBefore.Type, FRunBefore.Bytes.data(),
                static_cast<DWORD>(FRunBefore.Bytes.size()));
        } else if (HKEY key = nullptr;
                   ::RegOpenKeyExW(HKEY_CURRENT_USER, RunKey, 0, KEY_WRITE, &key)
                   == ERROR_SUCCESS) {
            ::RegDeleteValueW(key, L"Lumivane");
            ::RegCloseKey(key);
        }
    }

    // Runs the action and returns the message of the EError it throws, or a fixed text that
    // matches no expected message, so a missing throw fails the comparison. Other exception types
    // pass through and fail the case.
    template <typename TAction> static std::string MessageOf(TAction action)
    {
        try {
            action();
        } catch (const EError& error) {
            return error.what();
        }
        return "(nothing thrown)";
    }

    // Sample()'s integers as their slot values, by name.
    static constexpr std::pair<const wchar_t*, DWORD> SampleIntegers[] = {
        { L"Left", static_cast<DWORD>(-20) },
        { L"Top", 35 },
        { L"Base", 480 },
        { L"Times", 10000 },
        { L"Random", 2 },
        { L"Lock", 3 },
        { L"Frame", 4 },
    };

    // The seven integers must agree with SampleIntegers, which the raw checks use. The negative
    // Left covers the sign, and the double space in the path would show any trimming or
    // collapsing.
    static TFrameSettings Sample()
    {
        // Distinct switch values show any mix-up between the three names.
        return { -20, 35, 480, 10000, 2, 3, 4, "C:\\My Pictures\\写真  a b.jpg" };
    }

    // A slot with every value but one, written without the code under test.
    static void WriteRawSlot(int number, const wchar_t* omitted = nullptr)
    {
        // Creating the key first makes the slot exist whatever is left out. Only integers can be
        // omitted, matched by the text of the name; Picture is written each time.
        RawCreateKey(SlotPath(number));
        for (auto [name, value] : SampleIntegers)
            if (omitted == nullptr || std::wcscmp(name, omitted) != 0)
                RawSetDword(SlotPath(number), name, value);
        RawSetString(SlotPath(number), L"Picture", Widen(Sample().Picture));
    }

    TRegistryStore Store;

private:
    TRawValue FRunBefore;
};

TEST_F(RegistryTest, CreateTellsWhetherItMadeTheKey)
{
    std::optional<TRegistryKey> first = TRegistryKey::Create("\\Software\\Lumivane\\7");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->Created());
    // With or without the leading backslash, the same key.
    std::optional<TRegistryKey> second = TRegistryKey::Create("Software\\Lumivane\\7");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->Created());
    EXPECT_TRUE(RawKeyExists(SlotPath(7)));
}

TEST_F(RegistryTest, OpenExistsAndDeleteNeverCreate)
{
    EXPECT_FALSE(TRegistryKey::Open("\\Software\\Lumivane\\1"));
    EXPECT_FALSE(TRegistryKey::Exists("\\Software\\Lumivane\\1"));
    EXPECT_FALSE(TRegistryKey::Delete("\\Software\\Lumivane\\1"));
    // Checks the parent key, so this also fails if one of the three calls made only part of the
    // path.
    EXPECT_FALSE(RawKeyExists(LumivaneKey));

    RawCreateKey(SlotPath(1));
    EXPECT_TRUE(TRegistryKey::Exists("\\Software\\Lumivane\\1"));
    std::optional<TRegistryKey> opened = TRegistryKey::Open("\\Software\\Lumivane\\1");
    ASSERT_TRUE(opened);
    EXPECT_FALSE(opened->Created());
    // Closed first, so the deletion is not tried while this handle still holds the key.
    opened->Close();
    EXPECT_TRUE(TRegistryKey::Delete("\\Software\\Lumivane\\1"));
    EXPECT_FALSE(RawKeyExists(SlotPath(1)));
}

TEST_F(RegistryTest, IntegersAreFourByteDwordsAndStringsKeepTheirZero)
{
    std::optional<TRegistryKey> key = TRegistryKey::Create("\\Software\\Lumivane\\1");
    ASSERT_TRUE(key);
    key->WriteInteger("Left", -20);
    key->WriteInteger("Top", 2147483647);
    key->WriteString("Picture", "C:\\写真\\a  b.jpg");
    key->WriteString("Empty", "");

    TRawValue left = RawGet(SlotPath(1), L"Left");
    EXPECT_EQ(left.Type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(left.Bytes.size(), 4u);
    // -20 is stored in two's complement: 2^32 - 20 = 4294967276 = 0xFFFFFFEC.
    EXPECT_EQ(left.Dword(), 0xFFFFFFECu);
    EXPECT_EQ(RawGet(SlotPath(1), L"Top").Dword(), 0x7FFFFFFFu);

    TRawValue picture = RawGet(SlotPath(1), L"Picture");
    EXPECT_EQ(picture.Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(picture.Wide(), Stored("C:\\写真\\a  b.jpg"));
    TRawValue empty = RawGet(SlotPath(1), L"Empty");
    EXPECT_EQ(empty.Type, static_cast<DWORD>(REG_SZ));
    // An empty text still stores its terminating zero, so it takes two bytes, not none.
    EXPECT_EQ(empty.Bytes.size(), sizeof(wchar_t));

    EXPECT_EQ(key->ReadInteger("Left"), -20);
    EXPECT_EQ(key->ReadString("Picture"), "C:\\写真\\a  b.jpg");
}

TEST_F(RegistryTest, ReadsFailWithTheValueNameInTheMessage)
{
    const std::wstring path = SlotPath(1);
    RawSetString(path, L"AsString", L"12");
    // Four bytes have the size of a DWORD, so AsBinary can be refused only for its type.
    // ShortDword below is the reverse: the right type with only two bytes.
    const BYTE four[4] = { 1, 0, 0, 0 };
    RawSet(path, L"AsBinary", REG_BINARY, four, sizeof four);
    const unsigned long long eight = 1;
    RawSet(path, L"AsQword", REG_QWORD, &eight, sizeof eight);
    RawSet(path, L"ShortDword", REG_DWORD, four, 2);
    RawSetDword(path, L"AsDword", 5);
    std::optional<TRegistryKey> key = TRegistryKey::Open("\\Software\\Lumivane\\1");
    ASSERT_TRUE(key);

    // A missing integer and one of the wrong type or size give different messages.
    EXPECT_EQ(MessageOf([&] { key->ReadInteger("Left"); }), "'Left' の取得に失敗しました");
    EXPECT_EQ(MessageOf([&] { key->ReadInteger("AsString"); }), "'AsString' のデータ型が不正です");
    EXPECT_EQ(MessageOf([&] { key->ReadInteger("AsBinary"); }), "'AsBinary' のデータ型が不正です");
    EXPECT_EQ(MessageOf([&] { key->ReadInteger("AsQword"); }), "'AsQword' のデータ型が不正です");
    EXPECT_EQ(
        MessageOf([&] { key->ReadInteger("ShortDword"); }), "'ShortDword' のデータ型が不正です");
    EXPECT_EQ(MessageOf([&] { key->ReadString("AsDword"); }), "'AsDword' のデータ型が不正です");
    // A missing text is not an error and reads as empty, unlike a missing integer.
    EXPECT_EQ(key->ReadString("Missing"), "");
}

TEST_F(RegistryTest, StringsReadWithOrWithoutTheirZero)
{
    const std::wstring path = SlotPath(1);
    // Zero bytes are stored, not even a terminator, so the reader cannot count on a last character
    // to strip.
    RawSet(path, L"NoBytes", REG_SZ, L"", 0);
    RawSetString(path, L"Empty", L"");
    const std::wstring bare = Widen("C:\\写真\\a.jpg");
    // The size leaves out the terminator, so the end of the text is known only from the byte
    // count.
    RawSet(path, L"Unterminated", REG_SZ, bare.c_str(),
        static_cast<DWORD>(bare.size() * sizeof(wchar_t)));
    const std::wstring expand = L"%TEMP%\\a.jpg";
    RawSet(path, L"Expand", REG_EXPAND_SZ, expand.c_str(),
        static_cast<DWORD>((expand.size() + 1) * sizeof(wchar_t)));
    std::optional<TRegistryKey> key = TRegistryKey::Open("\\Software\\Lumivane\\1");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("NoBytes"), "");
    EXPECT_EQ(key->ReadString("Empty"), "");
    EXPECT_EQ(key->ReadString("Unterminated"), "C:\\写真\\a.jpg");
    // The variable must come back as written, not replaced by the folder it names.
    EXPECT_EQ(key->ReadString("Expand"), "%TEMP%\\a.jpg");
}

TEST_F(RegistryTest, AFailedWriteNamesTheValue)
{
    // A slot deleted under an open key (another frame restoring it) refuses writes.
    std::optional<TRegistryKey> key = TRegistryKey::Create("\\Software\\Lumivane\\1");
    ASSERT_TRUE(key);
    // RegDeleteKeyW succeeds because the key has no subkeys. The open handle stays, but Windows
    // refuses further writes through it, which provokes the failure.
    ASSERT_EQ(::RegDeleteKeyW(HKEY_CURRENT_USER, SlotPath(1).c_str()), ERROR_SUCCESS);
    EXPECT_EQ(MessageOf([&] { key->WriteInteger("Left", 1); }), "'Left' の設定に失敗しました");
    EXPECT_EQ(
        MessageOf([&] { key->WriteString("Picture", "a"); }), "'Picture' の設定に失敗しました");
}

TEST_F(RegistryTest, SlotValuesHaveTheirNamesAndTypes)
{
    // The object returned by Create lives until the end of the full expression, so the key it
    // holds is still there while WriteSlot runs.
    WriteSlot(*Store.Create(SlotKeyPath(1)).Key, Sample());
    for (auto [name, expected] : SampleIntegers) {
        TRawValue value = RawGet(SlotPath(1), name);
        EXPECT_EQ(value.Type, static_cast<DWORD>(REG_DWORD)) << Narrow(name);
        EXPECT_EQ(value.Bytes.size(), 4u) << Narrow(name);
        EXPECT_EQ(value.Dword(), expected) << Narrow(name);
    }
    TRawValue picture = RawGet(SlotPath(1), L"Picture");
    EXPECT_EQ(picture.Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(picture.Wide(), Stored(Sample().Picture));
}

TEST_F(RegistryTest, ReadSlotReadsWhatWasWritten)
{
    // Planted by the raw helper, so a mistake shared by WriteSlot and ReadSlot cannot cancel
    // itself out here.
    WriteRawSlot(2);
    EXPECT_EQ(ReadSlot(Store, 2), Sample());
    EXPECT_FALSE(ReadSlot(Store, 3));
    EXPECT_TRUE(RawKeyExists(SlotPath(2))); // reading alone does not delete
}

TEST_F(RegistryTest, ReadSlotNamesTheFirstBadInteger)
{
    // Each name in turn is the only bad one in an otherwise complete slot, so the message must
    // come from that value.
    for (const wchar_t* name :
        { L"Left", L"Top", L"Base", L"Times", L"Random", L"Lock", L"Frame" }) {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, LumivaneKey);
        WriteRawSlot(1, name);
        EXPECT_EQ(MessageOf([this] { ReadSlot(Store, 1); }),
            "'" + Narrow(name) + "' の取得に失敗しました");
        // The omitted value now exists as a REG_SZ, which turns the fetch error into a type error
        // without rebuilding the slot.
        RawSetString(SlotPath(1), name, L"1");
        EXPECT_EQ(MessageOf([this] { ReadSlot(Store, 1); }),
            "'" + Narrow(name) + "' のデータ型が不正です");
    }
}

TEST_F(RegistryTest, AMissingOrEmptyPictureReadsAsEmpty)
{
    WriteRawSlot(1);
    // Three states of Picture follow: present but empty, absent, and of the wrong type. The first
    // two read as an empty path; the last throws.
    RawSetString(SlotPath(1), L"Picture", L"");
    EXPECT_EQ(ReadSlot(Store, 1)->Picture, "");
    HKEY key = nullptr;
    ASSERT_EQ(
        ::RegOpenKeyExW(HKEY_CURRENT_USER, SlotPath(1).c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS);
    ::RegDeleteValueW(key, L"Picture");
    ::RegCloseKey(key);
    TFrameSettings expected = Sample();
    expected.Picture.clear();
    // Comparing the whole settings shows that the missing Picture does not disturb the integers.
    EXPECT_EQ(ReadSlot(Store, 1), expected);
    RawSetDword(SlotPath(1), L"Picture", 1);
    EXPECT_EQ(MessageOf([this] { ReadSlot(Store, 1); }), "'Picture' のデータ型が不正です");
}

TEST_F(RegistryTest, AnEmptySlotKeyIsTakenButUnreadable)
{
    RawCreateKey(SlotPath(1));
    EXPECT_EQ(MessageOf([this] { ReadSlot(Store, 1); }), "'Left' の取得に失敗しました");
    // Whether a slot is taken depends on its key being there, not on readable values, so the empty
    // slot 1 is passed over.
    std::optional<TSlotClaim> claim = ClaimFreeSlot(Store);
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->Number, 2);
    EXPECT_TRUE(claim->Key);
}

TEST_F(RegistryTest, ClaimTakesTheFirstGap)
{
    RawCreateKey(SlotPath(1));
    RawCreateKey(SlotPath(2));
    RawCreateKey(SlotPath(4));
    std::optional<TSlotClaim> claim = ClaimFreeSlot(Store);
    ASSERT_TRUE(claim && claim->Key);
    EXPECT_EQ(claim->Number, 3);
    // The first claim created key 3 itself. Slots 1 to 4 are now taken, so the next claim gets 5.
    EXPECT_EQ(ClaimFreeSlot(Store)->Number, 5);
}

TEST_F(RegistryTest, TwentySlotsLeaveNothingToClaim)
{
    for (int number = 1; number <= 20; ++number)
        RawCreateKey(SlotPath(number));
    // Slots run from 1 to 20. With all of them taken the result is empty, and the checks below
    // show that no key was made just outside the range.
    EXPECT_FALSE(ClaimFreeSlot(Store));
    EXPECT_FALSE(RawKeyExists(SlotPath(21)));
    EXPECT_FALSE(RawKeyExists(SlotPath(0)));
}

TEST_F(RegistryTest, FramesClaimingAtOnceGetDistinctSlots)
{
    // One more claimant than slots: twenty distinct slots and one left without.
    constexpr int Claimants = 21;
    // A race may not show in one round, so it is tried five times, each from an empty tree with
    // all twenty slots free.
    for (int round = 0; round < 5; ++round) {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, LumivaneKey);
        std::atomic<bool> go = false;
        // -1 marks a claimant that never reported, 0 one that got no slot. Each thread writes only
        // its own element, so no lock is needed.
        std::vector<int> numbers(Claimants, -1);
        std::vector<std::thread> threads;
        threads.reserve(Claimants);
        for (int index = 0; index < Claimants; ++index) {
            threads.emplace_back([&, index] {
                // The threads spin here until all of them have been started; otherwise the early
                // ones could finish before the late ones begin.
                while (!go.load())
                    std::this_thread::yield();
                std::optional<TSlotClaim> claim = ClaimFreeSlot(Store);
                numbers[index] = claim && claim->Key ? claim->Number : 0;
            });
        }
        go = true;
        for (std::thread& thread : threads)
            thread.join();
        // Which thread gets which slot is left open, so only the sorted numbers are compared: 0,
        // 1, 2 up to 20. A slot given out twice would show as a repeated number.
        std::sort(numbers.begin(), numbers.end());
        std::vector<int> expected = { 0 };
        for (int number = 1; number <= 20; ++number)
            expected.push_back(number);
        EXPECT_EQ(numbers, expected) << "round " << round;
    }
}

TEST_F(RegistryTest, TheFirstSaveTakesSlotOneAndArms)
{
    // Empties the Run entry first, so the command found at the end must come from this save.
    DisarmAutoStart(Store);
    EXPECT_EQ(SaveSettings(Store, Sample(), ExePath), 1);
    EXPECT_EQ(ReadSlot(Store, 1), Sample());
    TRawValue run = RawGet(RunKey, L"Lumivane");
    EXPECT_EQ(run.Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(run.Wide(), Stored("\"C:\\Program Files\\写真 フレーム\\Lumivane.exe\" auto"));
}

TEST_F(RegistryTest, ALaterSlotDoesNotArm)
{
    DisarmAutoStart(Store);
    RawCreateKey(SlotPath(1));
    RawCreateKey(SlotPath(2));
    EXPECT_EQ(SaveSettings(Store, Sample(), ExePath), 3);
    EXPECT_EQ(ReadSlot(Store, 3), Sample());
    EXPECT_FALSE(RawKeyExists(SlotPath(4)));
    // Disarming leaves an empty text, not a missing value. It is still empty, so saving to slot 3
    // did not arm.
    EXPECT_EQ(RawGet(RunKey, L"Lumivane").Wide(), Stored(""));
}

TEST_F(RegistryTest, TwentySlotsPresentWriteNothing)
{
    DisarmAutoStart(Store);
    for (int number = 1; number <= 20; ++number)
        RawCreateKey(SlotPath(number));
    EXPECT_FALSE(SaveSettings(Store, Sample(), ExePath));
    // The slots were planted as bare keys; a Left here would mean that the save had overwritten a
    // slot it did not own.
    EXPECT_FALSE(RawGet(SlotPath(1), L"Left").Present);
    EXPECT_FALSE(RawKeyExists(SlotPath(21)));
    EXPECT_EQ(RawGet(RunKey, L"Lumivane").Wide(), Stored(""));
}

TEST_F(RegistryTest, ASecondSaveRewritesItsOwnSlot)
{
    DisarmAutoStart(Store);
    RawCreateKey(SlotPath(1));
    EXPECT_EQ(SaveSettings(Store, Sample(), ExePath), 2);
    TFrameSettings moved = Sample();
    moved.Left = 300;
    // The last argument is the slot this frame already holds. It is rewritten in place, and no
    // slot 3 appears.
    EXPECT_EQ(SaveSettings(Store, moved, ExePath, 2), 2);
    EXPECT_EQ(ReadSlot(Store, 2), moved);
    EXPECT_FALSE(RawKeyExists(SlotPath(3)));

    // Once its slot is gone (restored meanwhile), the next save claims afresh.
    ::RegDeleteTreeW(HKEY_CURRENT_USER, LumivaneKey);
    // Slot 2 no longer exists, so the number passed in is not reused: the search starts over and
    // gives 1, the first free slot.
    EXPECT_EQ(SaveSettings(Store, moved, ExePath, 2), 1);
    EXPECT_FALSE(RawKeyExists(SlotPath(2)));
}

TEST_F(RegistryTest, RewritingSlotOneArmsAgain)
{
    EXPECT_EQ(SaveSettings(Store, Sample(), ExePath), 1);
    DisarmAutoStart(Store); // a frame started meanwhile
    // Arming depends on the slot being number 1, not on its being new: the rewrite puts back the
    // command that was just cleared.
    EXPECT_EQ(SaveSettings(Store, Sample(), ExePath, 1), 1);
    EXPECT_FALSE(RawKeyExists(SlotPath(2)));
    EXPECT_EQ(RawGet(RunKey, L"Lumivane").Wide(), Stored(AutoStartCommand(ExePath)));
}

TEST_F(RegistryTest, TakingASlotDeletesItEvenWhenItCannotBeRead)
{
    WriteRawSlot(1);
    // Slot 2 lacks Top and slot 3 is left out altogether, which gives one unreadable and one
    // missing slot between two good ones.
    WriteRawSlot(2, L"Top");
    WriteRawSlot(4);
    EXPECT_EQ(TakeSlot(Store, 1), Sample());
    EXPECT_FALSE(RawKeyExists(SlotPath(1)));
    // The error still reaches the caller, but the key is already gone by then, so the broken slot
    // is not met again.
    EXPECT_EQ(MessageOf([this] { TakeSlot(Store, 2); }), "'Top' の取得に失敗しました");
    EXPECT_FALSE(RawKeyExists(SlotPath(2)));
    // A missing slot gives an empty result, not an error.
    EXPECT_FALSE(TakeSlot(Store, 3));
    EXPECT_EQ(TakeSlot(Store, 4), Sample());
    EXPECT_FALSE(RawKeyExists(SlotPath(4)));
}

TEST_F(RegistryTest, DeleteRemovesTheWholeKeyTree)
{
    // A slot with subkeys, which RegDeleteKeyW refuses to delete.
    WriteRawSlot(1);
    // Setting the value also creates the subkey extra, so the tree to delete has both values and
    // nested keys.
    RawSetDword(SlotPath(1) + L"\\extra", L"Left", 1);
    RawCreateKey(SlotPath(1) + L"\\extra\\deeper\\still");
    // Deletion must go by the whole key name: a match on the beginning alone would take slot 10
    // along with slot 1.
    WriteRawSlot(10); // its path begins like slot 1's
    EXPECT_TRUE(TRegistryKey::Delete("\\Software\\Lumivane\\1"));
    EXPECT_FALSE(RawKeyExists(SlotPath(1)));
    EXPECT_TRUE(RawKeyExists(SlotPath(10)));
    // The second deletion finds nothing and says so with false, through the key class and through
    // the store alike.
    EXPECT_FALSE(TRegistryKey::Delete("\\Software\\Lumivane\\1"));
    EXPECT_FALSE(Store.Delete("\\Software\\Lumivane\\1"));
}

TEST_F(RegistryTest, TakingASlotWithSubkeysRemovesItWhole)
{
    // Taken once; a slot left behind would be restored at every logon.
    WriteRawSlot(2);
    // The subkey has a Picture of its own; the slot taken must still show the one from its own
    // key.
    RawSetString(SlotPath(2) + L"\\notes", L"Picture", L"C:\\elsewhere.jpg");
    EXPECT_EQ(TakeSlot(Store, 2), Sample());
    EXPECT_FALSE(RawKeyExists(SlotPath(2)));
    EXPECT_FALSE(RawKeyExists(SlotPath(2) + L"\\notes"));
    EXPECT_FALSE(TakeSlot(Store, 2));
    // A broken one too.
    WriteRawSlot(3, L"Base");
    RawCreateKey(SlotPath(3) + L"\\sub");
    // Slot 3 is both unreadable and nested: the read error must not keep the subkey, and so the
    // slot, from being removed.
    EXPECT_EQ(MessageOf([this] { TakeSlot(Store, 3); }), "'Base' の取得に失敗しました");
    EXPECT_FALSE(RawKeyExists(SlotPath(3)));
}

TEST_F(RegistryTest, ArmAndDisarmTheRunEntry)
{
    ArmAutoStart(Store, ExePath);
    TRawValue armed = RawGet(RunKey, L"Lumivane");
    EXPECT_EQ(armed.Type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(armed.Wide(), Stored("\"C:\\Program Files\\写真 フレーム\\Lumivane.exe\" auto"));
    DisarmAutoStart(Store);
    TRawValue disarmed = RawGet(RunKey, L"Lumivane");
    EXPECT_EQ(disarmed.Type, static_cast<DWORD>(REG_SZ));
    // Disarming keeps the value as a REG_SZ holding only the terminating zero, two bytes, instead
    // of deleting it.
    EXPECT_EQ(disarmed.Bytes.size(), sizeof(wchar_t));
}

} // namespace
} // namespace lumivane::win32
