/*
 * Keeps each frame's settings in a numbered registry key of its own, from claiming the slot to
 * reading it back and deleting it. A save rewrites the frame's earlier slot if that can still be
 * opened and otherwise claims a free one, while TakeSlot removes a slot as it reads it. Slot 1 is
 * tied to the Run entry, which SaveSettings arms. Failures on single values pass through to the
 * caller as EError.
 */
#include "SettingsStore.h"

#include "Error.h"

namespace lumivane::win32 {

std::string SlotKeyPath(int number)
{
    // Slot 3 gives "\Software\Lumivane\3"; the number is not checked against SlotCount here.
    return std::string(SlotsKeyPath) + '\\' + std::to_string(number);
}

void WriteSlot(const TRegistryKey& slot, const TFrameSettings& settings)
{
    slot.WriteInteger("Left", settings.Left);
    slot.WriteInteger("Top", settings.Top);
    slot.WriteInteger("Base", settings.Base);
    slot.WriteInteger("Times", settings.Times);
    slot.WriteInteger("Random", settings.Random);
    slot.WriteInteger("Frame", settings.Frame);
    slot.WriteInteger("Lock", settings.Lock);
    slot.WriteString("Picture", settings.Picture);
}

void WriteSlot(int number, const TFrameSettings& settings)
{
    std::optional<TRegistryKey> slot = TRegistryKey::Create(SlotKeyPath(number));
    // A key that cannot be made fails as its first value would.
    if (!slot)
        throw EError(FormatText(RegistryWriteFailedMessage, "Left"));
    WriteSlot(*slot, settings);
}

TFrameSettings ReadSlot(const TRegistryKey& slot)
{
    TFrameSettings settings;
    settings.Left = slot.ReadInteger("Left");
    settings.Top = slot.ReadInteger("Top");
    settings.Base = slot.ReadInteger("Base");
    settings.Times = slot.ReadInteger("Times");
    settings.Random = slot.ReadInteger("Random");
    settings.Lock = slot.ReadInteger("Lock");
    settings.Frame = slot.ReadInteger("Frame");
    // Only this value may be missing without an error, since ReadString then returns an empty text
    // while ReadInteger throws.
    settings.Picture = slot.ReadString("Picture");
    return settings;
}

// A slot that opens but lacks an integer throws; it does not come back as nothing.
std::optional<TFrameSettings> ReadSlot(int number)
{
    std::optional<TRegistryKey> slot = TRegistryKey::Open(SlotKeyPath(number));
    if (!slot)
        return std::nullopt;
    return ReadSlot(*slot);
}

std::optional<TFrameSettings> TakeSlot(int number)
{
    std::string path = SlotKeyPath(number);
    std::optional<TRegistryKey> slot = TRegistryKey::Open(path);
    if (!slot)
        return std::nullopt;
    std::optional<TFrameSettings> settings;
    try {
        settings = ReadSlot(*slot);
    } catch (const EError&) {
        // Closed before the delete, because Windows removes a deleted key only once its last
        // handle is closed.
        slot->Close();
        TRegistryKey::Delete(path);
        throw;
    }
    slot->Close();
    TRegistryKey::Delete(path);
    return settings;
}

std::optional<TSlotClaim> ClaimFreeSlot()
{
    // With 1 and 2 taken and 3 free, the first two are merely opened and closed again, their
    // values untouched, and 3 is returned.
    for (int number = 1; number <= SlotCount; ++number) {
        std::optional<TRegistryKey> slot = TRegistryKey::Create(SlotKeyPath(number));
        if (!slot)
            return TSlotClaim { number, std::nullopt };
        if (slot->Created())
            return TSlotClaim { number, std::move(slot) };
    }
    return std::nullopt;
}

std::optional<int> SaveSettings(const TFrameSettings& settings, std::string_view executablePath,
    std::optional<int> previousSlot)
{
    std::optional<int> written;
    if (previousSlot) {
        // Opened and not created: if the slot has been taken and deleted meanwhile, the save goes
        // on to claim a free one.
        if (std::optional<TRegistryKey> slot = TRegistryKey::Open(SlotKeyPath(*previousSlot))) {
            WriteSlot(*slot, settings);
            written = previousSlot;
        }
    }
    int number = 0;
    if (written) {
        number = *written;
    } else {
        std::optional<TSlotClaim> claim = ClaimFreeSlot();
        if (!claim)
            return std::nullopt;
        number = claim->Number;
        if (claim->Key) {
            WriteSlot(*claim->Key, settings);
            written = number;
        }
    }
    // Also on a rewrite of slot 1: a frame started since the first save has
    // disarmed the entry again.
    if (number == 1)
        ArmAutoStart(executablePath);
    return written;
}

std::string AutoStartCommand(std::string_view executablePath)
{
    // The quotes keep a path with spaces together as the program name, apart from the argument.
    return '"' + std::string(executablePath) + "\" auto";
}

static void WriteRunValue(std::string_view text)
{
    if (std::optional<TRegistryKey> run = TRegistryKey::Create(RunKeyPath))
        run->WriteString(RunValueName, text);
}

void ArmAutoStart(std::string_view executablePath)
{
    WriteRunValue(AutoStartCommand(executablePath));
}

void DisarmAutoStart()
{
    // Overwrites the value through the same path as arming does; the entry itself is not deleted.
    WriteRunValue("");
}

} // namespace lumivane::win32
