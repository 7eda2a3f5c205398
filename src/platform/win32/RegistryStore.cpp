/*
 * Adapts TRegistryKey to the settings store's interface, moving each key it opens onto the heap
 * and handing ownership to the caller.
 */
#include "RegistryStore.h"

namespace lumivane::win32 {

TCreatedKey TRegistryStore::Create(std::string_view path)
{
    std::optional<TRegistryKey> key = TRegistryKey::Create(path);
    if (!key)
        return {};
    // Read first, because the next line moves the key out.
    bool created = key->Created();
    return { std::make_unique<TRegistryKey>(std::move(*key)), created };
}

std::unique_ptr<TSettingsKey> TRegistryStore::Open(std::string_view path)
{
    std::optional<TRegistryKey> key = TRegistryKey::Open(path);
    if (!key)
        return nullptr;
    return std::make_unique<TRegistryKey>(std::move(*key));
}

bool TRegistryStore::Delete(std::string_view path)
{
    return TRegistryKey::Delete(path);
}

} // namespace lumivane::win32
