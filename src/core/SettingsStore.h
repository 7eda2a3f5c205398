#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace lumivane {

// The messages of store failures, with the value's name (or, for a delete,
// the key's path) in place of %s.
inline constexpr std::string_view SettingReadFailedMessage = "'%s' の取得に失敗しました";
inline constexpr std::string_view SettingWrongTypeMessage = "'%s' のデータ型が不正です";
inline constexpr std::string_view SettingWriteFailedMessage = "'%s' の設定に失敗しました";
inline constexpr std::string_view KeyDeleteFailedMessage = "'%s' の削除に失敗しました";

// One open key of a settings store; destroying it closes it. Failures the
// user may see are thrown as EError with the messages above.
class TSettingsKey {
public:
    virtual ~TSettingsKey() = default;

    // A 32-bit integer value; a missing one (or one that cannot be read)
    // throws the read message, one of another type the type message.
    virtual std::int32_t ReadInteger(std::string_view name) const = 0;
    // A string value; a missing one reads as "", one of another type throws
    // the type message, one that cannot be read the read message.
    virtual std::string ReadString(std::string_view name) const = 0;
    // A failure throws the write message and leaves the value as it was.
    virtual void WriteInteger(std::string_view name, std::int32_t value) = 0;
    virtual void WriteString(std::string_view name, std::string_view value) = 0;

protected:
    TSettingsKey() = default;
    TSettingsKey(const TSettingsKey&) = default;
    TSettingsKey& operator=(const TSettingsKey&) = default;
};

// What Create hands back: the open key, and whether this very call made it.
struct TCreatedKey {
    std::unique_ptr<TSettingsKey> Key; // empty when the key cannot be created
    bool Created = false;
};

// A tree of keys holding named integer and string values, shared by every
// frame of the user, as the per-user registry is. Every key path of the
// program is written this one way: from the store's root, with a leading
// backslash and "\" between the names ("\Software\Lumivane\1"), in UTF-8.
class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;

    // Opens the key, creating it and any missing parents. Of several frames
    // creating the same key at once, exactly one is told that it made it,
    // which is how a frame claims a key nobody else may have.
    virtual TCreatedKey Create(std::string_view path) = 0;
    // Opens an existing key without creating it; empty when it is missing or
    // cannot be opened.
    virtual std::unique_ptr<TSettingsKey> Open(std::string_view path) = 0;
    // Removes the key with every key below it; false when it (or part of
    // it) could not be removed or was not there.
    virtual bool Delete(std::string_view path) = 0;

protected:
    TSettingsStore() = default;
    TSettingsStore(const TSettingsStore&) = default;
    TSettingsStore& operator=(const TSettingsStore&) = default;
};

} // namespace lumivane
