#pragma once

#include <memory>
#include <string_view>

#include "Registry.h"
#include "SettingsStore.h"

namespace lumivane::win32 {

// The settings store of the per-user registry (HKEY_CURRENT_USER): integers
// as REG_DWORD of 4 bytes, strings as REG_SZ with their terminating zero,
// each key opened and closed around its use, a delete removing the whole key
// tree.
class TRegistryStore final : public TSettingsStore {
public:
    TCreatedKey Create(std::string_view path) override;
    std::unique_ptr<TSettingsKey> Open(std::string_view path) override;
    bool Delete(std::string_view path) override;
};

} // namespace lumivane::win32
