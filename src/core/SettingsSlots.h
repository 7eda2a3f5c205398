#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Error.h"
#include "FrameSettings.h"
#include "SettingsStore.h"

namespace lumivane {

// Frames are saved into numbered slots "\Software\Lumivane\1" … "\20"; a
// slot's key alone marks it as taken, values or not.
inline constexpr int SlotCount = 20;
inline constexpr std::string_view SlotsKeyPath = "\\Software\\Lumivane";
inline constexpr std::string_view RunKeyPath
    = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view RunValueName = "Lumivane";

std::string SlotKeyPath(int number);

// Writes the eight values into an open slot key, in the order Left, Top,
// Base, Times, Random, Frame, Lock, Picture. A failed write throws its
// message and leaves the rest unwritten.
void WriteSlot(TSettingsKey& slot, const TFrameSettings& settings);

// Reads Left, Top, Base, Times, Random, Lock, Frame and Picture from an open
// slot key; a missing or wrongly typed integer throws its message.
TFrameSettings ReadSlot(const TSettingsKey& slot);
// Nothing when slot N does not exist; reading alone removes nothing.
std::optional<TFrameSettings> ReadSlot(TSettingsStore& store, int number);

// Reads slot N and removes its whole key tree. Nothing when it does not
// exist. A slot that cannot be read is removed all the same and its error
// rethrown, so a broken slot is reported once and never blocks the slots
// after it again. A slot that cannot be removed throws "'path' の削除に失敗
// しました" instead of handing its settings on: its frame would come back at
// every logon, one more each time.
std::optional<TFrameSettings> TakeSlot(TSettingsStore& store, int number);

// The first slot that this call itself created, found with one Create per
// number: the test for a free slot and its creation are one step, so frames
// saving at the same instant never share a slot. Key is empty when slot
// Number could not be created (the search stops there all the same);
// nothing at all when every slot is taken.
struct TSlotClaim {
    int Number = 0;
    std::unique_ptr<TSettingsKey> Key;
};
std::optional<TSlotClaim> ClaimFreeSlot(TSettingsStore& store);

// The save a frame makes when the session ends. When previousSlot names the
// slot this frame saved into earlier in this run and that slot still exists,
// it is rewritten, so a cancelled session end followed by another one does not
// leave the frame saved twice; otherwise the first free slot is claimed.
// Writing slot 1 arms the auto-start entry with executablePath; a slot 1
// that could not be created arms nothing, since the next logon would only
// start an empty frame. Returns the slot written, or nothing when none was
// (all taken, or the key could not be created), silently. A failed write
// throws and arms nothing.
std::optional<int> SaveSettings(TSettingsStore& store, const TFrameSettings& settings,
    std::string_view executablePath, std::optional<int> previousSlot = std::nullopt);

// The Run entry's armed text: the executable's full path in double quotes,
// then " auto", so that a logon start sees exactly one argument "auto".
std::string AutoStartCommand(std::string_view executablePath);
// Both open the Run key, creating it if missing; a key that cannot be opened
// is passed over silently, a failed write throws its message.
void ArmAutoStart(TSettingsStore& store, std::string_view executablePath);
void DisarmAutoStart(TSettingsStore& store);

// Where a restore sends the frames it takes: slot 1's into the frame that
// restores, every further one into a frame of its own.
class TRestoringFrame {
public:
    virtual ~TRestoringFrame() = default;
    virtual void ApplyFrameSettings(const TFrameSettings& settings) = 0;
    // A slot that failed; the restore goes on with the next one.
    virtual void ReportError(const EError& error) = 0;

protected:
    TRestoringFrame() = default;
    TRestoringFrame(const TRestoringFrame&) = default;
    TRestoringFrame& operator=(const TRestoringFrame&) = default;
};

class TFrameLauncher {
public:
    virtual ~TFrameLauncher() = default;
    // Starts one more frame with these settings, without waiting for it; a
    // start that fails throws its EError.
    virtual void LaunchFrame(const TFrameSettings& settings) = 0;

protected:
    TFrameLauncher() = default;
    TFrameLauncher(const TFrameLauncher&) = default;
    TFrameLauncher& operator=(const TFrameLauncher&) = default;
};

// Takes slots 1 to 20 in turn, skipping gaps: slot 1 is applied to self,
// every further one launched. A slot that cannot be read or removed, or a
// slot 1 that cannot be shown, is reported to self and the restore goes on,
// so one broken slot never strands the frames saved after it. A frame whose
// launch fails is reported and written back into its slot, so the next
// logon tries it again.
void RestoreSlots(TSettingsStore& store, TRestoringFrame& self, TFrameLauncher& launcher);

} // namespace lumivane
