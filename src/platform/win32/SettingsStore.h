#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "FrameSettings.h"
#include "Registry.h"

namespace lumivane::win32 {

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
void WriteSlot(const TRegistryKey& slot, const TFrameSettings& settings);
// The same into slot N, opened or created; used to prepare slots in tests.
void WriteSlot(int number, const TFrameSettings& settings);

// Reads Left, Top, Base, Times, Random, Lock, Frame and Picture from an open
// slot key; a missing or wrongly typed integer throws its message.
TFrameSettings ReadSlot(const TRegistryKey& slot);
// Nothing when slot N does not exist.
std::optional<TFrameSettings> ReadSlot(int number);

// Reads slot N and deletes it. Nothing when it does not exist. A slot that
// cannot be read is deleted all the same and its error rethrown, so a broken
// slot is reported once and never blocks the slots after it again.
std::optional<TFrameSettings> TakeSlot(int number);

// The first slot that this call itself created, found with one
// RegCreateKeyExW per number: the test for a free slot and its creation are
// one step, so frames saving at the same instant never share a slot. Key is
// empty when slot Number could not be created (the search stops there all
// the same); nothing at all when every slot is taken.
struct TSlotClaim {
    int Number = 0;
    std::optional<TRegistryKey> Key;
};
std::optional<TSlotClaim> ClaimFreeSlot();

// The save a frame makes when the session ends. When previousSlot names the
// slot this frame saved into earlier in this run and that slot still exists,
// it is rewritten, so a cancelled session end followed by another one does not
// leave the frame saved twice; otherwise the first free slot is claimed.
// Saving into slot 1 arms the auto-start entry with executablePath. Returns
// the slot written, or nothing when none was (all taken, or the key could
// not be created). A failed write throws and arms nothing.
std::optional<int> SaveSettings(const TFrameSettings& settings, std::string_view executablePath,
    std::optional<int> previousSlot = std::nullopt);

// The Run entry's armed text: the executable's full path in double quotes,
// then " auto", so that a logon start sees exactly one argument "auto".
std::string AutoStartCommand(std::string_view executablePath);
// Both open the Run key, creating it if missing; a key that cannot be opened
// is passed over silently, a failed write throws its message.
void ArmAutoStart(std::string_view executablePath);
void DisarmAutoStart();

} // namespace lumivane::win32
