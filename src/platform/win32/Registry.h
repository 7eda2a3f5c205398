#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Handle.h"

#include "SettingsStore.h"

namespace lumivane::win32 {

// One open key of the per-user registry (HKEY_CURRENT_USER), its path written
// as the settings store's paths are (SettingsStore.h). A key is opened and closed around each
// use; the owner is move-only, so a key has exactly one place that closes it.
// Failures the user may see are thrown as EError with the value's name. It is
// the registry's side of the settings store (RegistryStore.h).
class TRegistryKey final : public TSettingsKey {
public:
    // Opens the key, creating it and any missing parents. Created() tells
    // whether this very call made it, which is how a caller claims a key that
    // nobody else may have: of several processes creating the same key at
    // once, exactly one is told it made it. Nothing when it cannot be created.
    static std::optional<TRegistryKey> Create(std::string_view path);
    // Opens an existing key without creating it; nothing when it is missing
    // or cannot be opened.
    static std::optional<TRegistryKey> Open(std::string_view path);
    // True when the key is there, even one this user may not open.
    static bool Exists(std::string_view path);
    // Deletes the key with every key below it; false when that fails, or
    // fails in part.
    static bool Delete(std::string_view path);

    TRegistryKey(TRegistryKey&&) noexcept = default;
    TRegistryKey& operator=(TRegistryKey&&) noexcept = default;

    bool Created() const { return FCreated; }
    HKEY Handle() const { return FKey.get(); }
    void Close() { FKey.reset(); }

    // A REG_DWORD value; a missing one throws "'name' の取得に失敗しました",
    // one of another type (or not 4 bytes long) "'name' のデータ型が不正です".
    std::int32_t ReadInteger(std::string_view name) const override;
    // A REG_SZ (or REG_EXPAND_SZ, not expanded) value up to its first zero; a
    // missing one reads as "", one of another type throws the type message.
    std::string ReadString(std::string_view name) const override;
    // REG_DWORD, 4 bytes; a failure throws "'name' の設定に失敗しました".
    void WriteInteger(std::string_view name, std::int32_t value) override;
    // REG_SZ, stored with its terminating zero; failures as WriteInteger.
    void WriteString(std::string_view name, std::string_view value) override;

private:
    TRegistryKey(TUniqueHkey key, bool created);

    TUniqueHkey FKey;
    bool FCreated = false;
};

// The path as the registry functions take it: without the leading backslash.
std::wstring RegistryApiPath(std::string_view path);

} // namespace lumivane::win32
