#include "SettingsSlots.h"

#include <exception>

namespace lumivane {

std::string SlotKeyPath(int number)
{
    return std::string(SlotsKeyPath) + '\\' + std::to_string(number);
}

void WriteSlot(TSettingsKey& slot, const TFrameSettings& settings)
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

TFrameSettings ReadSlot(const TSettingsKey& slot)
{
    TFrameSettings settings;
    settings.Left = slot.ReadInteger("Left");
    settings.Top = slot.ReadInteger("Top");
    settings.Base = slot.ReadInteger("Base");
    settings.Times = slot.ReadInteger("Times");
    settings.Random = slot.ReadInteger("Random");
    settings.Lock = slot.ReadInteger("Lock");
    settings.Frame = slot.ReadInteger("Frame");
    settings.Picture = slot.ReadString("Picture");
    return settings;
}

std::optional<TFrameSettings> ReadSlot(TSettingsStore& store, int number)
{
    std::unique_ptr<TSettingsKey> slot = store.Open(SlotKeyPath(number));
    if (!slot)
        return std::nullopt;
    return ReadSlot(*slot);
}

std::optional<TFrameSettings> TakeSlot(TSettingsStore& store, int number)
{
    std::string path = SlotKeyPath(number);
    std::unique_ptr<TSettingsKey> slot = store.Open(path);
    if (!slot)
        return std::nullopt;
    std::optional<TFrameSettings> settings;
    std::exception_ptr unreadable;
    try {
        settings = ReadSlot(*slot);
    } catch (const EError&) {
        unreadable = std::current_exception();
    }
    slot.reset();
    // A slot that stays would be restored again at every logon; that is the
    // one thing to tell, even about a slot that could not be read either.
    if (!store.Delete(path))
        throw EError(FormatText(KeyDeleteFailedMessage, path));
    if (unreadable)
        std::rethrow_exception(unreadable);
    return settings;
}

std::optional<TSlotClaim> ClaimFreeSlot(TSettingsStore& store)
{
    for (int number = 1; number <= SlotCount; ++number) {
        TCreatedKey slot = store.Create(SlotKeyPath(number));
        if (!slot.Key)
            return TSlotClaim { number, nullptr };
        if (slot.Created)
            return TSlotClaim { number, std::move(slot.Key) };
    }
    return std::nullopt;
}

std::optional<int> SaveSettings(TSettingsStore& store, const TFrameSettings& settings,
    std::string_view executablePath, std::optional<int> previousSlot)
{
    std::optional<int> written;
    if (previousSlot) {
        if (std::unique_ptr<TSettingsKey> slot = store.Open(SlotKeyPath(*previousSlot))) {
            WriteSlot(*slot, settings);
            written = previousSlot;
        }
    }
    if (!written) {
        std::optional<TSlotClaim> claim = ClaimFreeSlot(store);
        if (claim && claim->Key) {
            WriteSlot(*claim->Key, settings);
            written = claim->Number;
        }
    }
    // Only a slot 1 that now holds this frame arms the entry: armed without
    // one, the next logon would start an empty frame. Also on a rewrite of
    // slot 1, as a frame started since the first save has disarmed it again.
    if (written == 1)
        ArmAutoStart(store, executablePath);
    return written;
}

std::string AutoStartCommand(std::string_view executablePath)
{
    return '"' + std::string(executablePath) + "\" auto";
}

static void WriteRunValue(TSettingsStore& store, std::string_view text)
{
    if (TCreatedKey run = store.Create(RunKeyPath); run.Key)
        run.Key->WriteString(RunValueName, text);
}

void ArmAutoStart(TSettingsStore& store, std::string_view executablePath)
{
    WriteRunValue(store, AutoStartCommand(executablePath));
}

void DisarmAutoStart(TSettingsStore& store)
{
    WriteRunValue(store, "");
}

// A frame whose process could not be started was taken from its slot
// already: written back, the next logon starts it again. Slot 1 is never
// written back (it is this frame's), so the session end that saves this frame
// claims slot 1 and arms the entry for that logon. A failure to write it back
// is reported too: the frame is then lost, and the user should know.
static void PutBack(
    TSettingsStore& store, int number, const TFrameSettings& settings, TRestoringFrame& self)
{
    try {
        const std::string path = SlotKeyPath(number);
        TCreatedKey slot = store.Create(path);
        if (!slot.Key)
            throw EError(FormatText(SettingWriteFailedMessage, path));
        WriteSlot(*slot.Key, settings);
    } catch (const EError& error) {
        self.ReportError(error);
    }
}

void RestoreSlots(TSettingsStore& store, TRestoringFrame& self, TFrameLauncher& launcher)
{
    for (int number = 1; number <= SlotCount; ++number) {
        std::optional<TFrameSettings> settings;
        bool launching = false;
        try {
            settings = TakeSlot(store, number);
            if (!settings)
                continue; // a gap: later slots may still be there
            if (number == 1) {
                self.ApplyFrameSettings(*settings);
            } else {
                launching = true;
                launcher.LaunchFrame(*settings);
            }
        } catch (const EError& error) {
            self.ReportError(error);
            if (launching)
                PutBack(store, number, *settings, self);
        }
    }
}

} // namespace lumivane
