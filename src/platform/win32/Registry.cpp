/*
 * Reads and writes integers and strings in registry keys under HKEY_CURRENT_USER. Create and Open
 * wrap a raw handle in a TRegistryKey, and the read and write methods work on that handle until it
 * is closed. A read first asks for the value's type and size, then fetches the data and checks
 * again, because the value can change in between. A key that cannot be opened is reported through
 * the return value, while a failed read or write throws EError with the value's name.
 */
#include "Registry.h"

#include <vector>

#include "Error.h"
#include "Unicode.h"

namespace lumivane::win32 {

namespace {

// Formats the value's name into one of the message patterns and throws the result. Since it never
// returns, the checks that call it need no else branch.
[[noreturn]] void Fail(std::string_view pattern, std::string_view name)
{
    throw EError(FormatText(pattern, name));
}

// Type and size of a value without its data; false when it is missing.
bool QueryValueShape(
    HKEY key, const std::wstring& name, std::string_view displayName, DWORD& type, DWORD& size)
{
    // Without a data buffer the call reports only type and size; whether the type is the wanted
    // one is left to the callers.
    LSTATUS status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND)
        return false;
    if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
        Fail(SettingReadFailedMessage, displayName);
    return true;
}

} // namespace

std::wstring RegistryApiPath(std::string_view path)
{
    // Only one backslash is dropped, so "\Software\Lumivane" becomes "Software\Lumivane", and a
    // path without one passes unchanged.
    if (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    return Widen(path);
}

TRegistryKey::TRegistryKey(TUniqueHkey key, bool created)
    : FKey(std::move(key))
    , FCreated(created)
{
}

std::optional<TRegistryKey> TRegistryKey::Create(std::string_view path)
{
    TUniqueHkey key;
    DWORD disposition = 0;
    LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, RegistryApiPath(path).c_str(), 0, nullptr,
        REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, nullptr, key.put(), &disposition);
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    return TRegistryKey(std::move(key), disposition == REG_CREATED_NEW_KEY);
}

std::optional<TRegistryKey> TRegistryKey::Open(std::string_view path)
{
    TUniqueHkey key;
    LSTATUS status = ::RegOpenKeyExW(
        HKEY_CURRENT_USER, RegistryApiPath(path).c_str(), 0, KEY_READ | KEY_WRITE, key.put());
    if (status != ERROR_SUCCESS)
        return std::nullopt;
    // A key that could be opened existed before, so it never counts as created by this call.
    return TRegistryKey(std::move(key), false);
}

bool TRegistryKey::Exists(std::string_view path)
{
    TUniqueHkey key;
    LSTATUS status = ::RegOpenKeyExW(
        HKEY_CURRENT_USER, RegistryApiPath(path).c_str(), 0, KEY_QUERY_VALUE, key.put());
    // Any other error, not just a missing key, reads as absent.
    return status == ERROR_SUCCESS || status == ERROR_ACCESS_DENIED;
}

bool TRegistryKey::Delete(std::string_view path)
{
    // RegDeleteKeyW refuses a key that has subkeys; the whole tree goes.
    return ::RegDeleteTreeW(HKEY_CURRENT_USER, RegistryApiPath(path).c_str()) == ERROR_SUCCESS;
}

std::int32_t TRegistryKey::ReadInteger(std::string_view name) const
{
    std::wstring wideName = Widen(name);
    DWORD type = 0;
    DWORD size = 0;
    // A missing integer throws, whereas ReadString turns the same answer into an empty string.
    if (!QueryValueShape(FKey.get(), wideName, name, type, size))
        Fail(SettingReadFailedMessage, name);
    if (type != REG_DWORD || size != sizeof(DWORD))
        Fail(SettingWrongTypeMessage, name);
    // Checked again: another process may rewrite the value between the queries.
    DWORD value = 0;
    // Goes in as the buffer's capacity and comes back as the stored length, so it must be set
    // before the call.
    size = sizeof value;
    LSTATUS status = ::RegQueryValueExW(
        FKey.get(), wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (status == ERROR_FILE_NOT_FOUND)
        Fail(SettingReadFailedMessage, name);
    // ERROR_MORE_DATA means the value has outgrown four bytes since the first query, so it is
    // reported as a wrong type and not as a failed read.
    if (status == ERROR_MORE_DATA
        || (status == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof value)))
        Fail(SettingWrongTypeMessage, name);
    if (status != ERROR_SUCCESS)
        Fail(SettingReadFailedMessage, name);
    // Keeps the bit pattern, so 0xFFFFFFFF reads as -1, which reverses the cast in WriteInteger.
    return static_cast<std::int32_t>(value);
}

std::string TRegistryKey::ReadString(std::string_view name) const
{
    std::wstring wideName = Widen(name);
    DWORD type = 0;
    DWORD size = 0;
    if (!QueryValueShape(FKey.get(), wideName, name, type, size))
        return {};
    // The value may grow between the two queries (another process writing
    // it), so ask again until the buffer was large enough.
    std::vector<wchar_t> buffer;
    for (;;) {
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            Fail(SettingWrongTypeMessage, name);
        // The size is in bytes: 10 bytes give 10 / 2 + 1 = 6 elements, and a value of size 0 still
        // gets one.
        buffer.assign(size / sizeof(wchar_t) + 1, L'\0');
        DWORD capacity = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        LSTATUS status = ::RegQueryValueExW(FKey.get(), wideName.c_str(), nullptr, &type,
            reinterpret_cast<BYTE*>(buffer.data()), &capacity);
        // The value was deleted after the first query, which reads the same as one that was never
        // there.
        if (status == ERROR_FILE_NOT_FOUND)
            return {};
        if (status == ERROR_MORE_DATA) {
            // The failed call has put the size now needed into capacity, and the next pass
            // allocates for it.
            size = capacity;
            continue;
        }
        if (status != ERROR_SUCCESS)
            Fail(SettingReadFailedMessage, name);
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            Fail(SettingWrongTypeMessage, name);
        // Stored data need not end in a zero; the extra element supplies one.
        buffer.resize(capacity / sizeof(wchar_t) + 1);
        buffer.back() = L'\0';
        // Building the view from the bare pointer ends it at the first zero, which leaves out the
        // padding.
        return Narrow(std::wstring_view(buffer.data()));
    }
}

void TRegistryKey::WriteInteger(std::string_view name, std::int32_t value)
{
    DWORD data = static_cast<DWORD>(value);
    LSTATUS status = ::RegSetValueExW(FKey.get(), Widen(name).c_str(), 0, REG_DWORD,
        reinterpret_cast<const BYTE*>(&data), sizeof data);
    if (status != ERROR_SUCCESS)
        Fail(SettingWriteFailedMessage, name);
}

void TRegistryKey::WriteString(std::string_view name, std::string_view value)
{
    std::wstring data = Widen(value);
    // The length is in bytes and counts the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes.
    LSTATUS status = ::RegSetValueExW(FKey.get(), Widen(name).c_str(), 0, REG_SZ,
        reinterpret_cast<const BYTE*>(data.c_str()),
        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        Fail(SettingWriteFailedMessage, name);
}

} // namespace lumivane::win32
