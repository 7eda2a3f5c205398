#pragma once

// Settings stores for the tests: one in memory, and one that sits in front of
// any store (that one, or the real registry inside Wine), notes every call and
// fails the calls a test names, the way a registry that refuses them would.

#include "Error.h"
#include "SettingsStore.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumivane::test {

// A store in memory that behaves as the per-user registry does for the calls
// the frame makes. A key removed while open refuses reads and writes, as a
// registry key deleted under its handle does.
class TMemoryStore final : public TSettingsStore {
public:
    using TValue = std::variant<std::int32_t, std::string>;
    using TValues = std::map<std::string, TValue>;

    // Every key there is, by path, with its values by name.
    std::map<std::string, TValues> Keys;

    TCreatedKey Create(std::string_view path) override
    {
        const bool created = Keys.try_emplace(std::string(path)).second;
        return { std::make_unique<TKey>(*this, std::string(path)), created };
    }

    std::unique_ptr<TSettingsKey> Open(std::string_view path) override
    {
        if (!Keys.contains(std::string(path)))
            return nullptr;
        return std::make_unique<TKey>(*this, std::string(path));
    }

    bool Delete(std::string_view path) override
    {
        if (!Keys.contains(std::string(path)))
            return false;
        const std::string below = std::string(path) + '\\';
        std::erase_if(Keys,
            [&](const auto& key) { return key.first == path || key.first.starts_with(below); });
        return true;
    }

private:
    class TKey final : public TSettingsKey {
    public:
        TKey(TMemoryStore& store, std::string path)
            : FStore(store)
            , FPath(std::move(path))
        {
        }

        std::int32_t ReadInteger(std::string_view name) const override
        {
            const TValue* value = Find(name);
            if (value == nullptr)
                throw EError(FormatText(SettingReadFailedMessage, name));
            if (!std::holds_alternative<std::int32_t>(*value))
                throw EError(FormatText(SettingWrongTypeMessage, name));
            return std::get<std::int32_t>(*value);
        }
        std::string ReadString(std::string_view name) const override
        {
            const TValue* value = Find(name);
            if (value == nullptr)
                return {};
            if (!std::holds_alternative<std::string>(*value))
                throw EError(FormatText(SettingWrongTypeMessage, name));
            return std::get<std::string>(*value);
        }
        void WriteInteger(std::string_view name, std::int32_t value) override
        {
            Values(name)[std::string(name)] = value;
        }
        void WriteString(std::string_view name, std::string_view value) override
        {
            Values(name)[std::string(name)] = std::string(value);
        }

    private:
        // The value, or null when it is missing; a removed key throws.
        const TValue* Find(std::string_view name) const
        {
            auto key = FStore.Keys.find(FPath);
            if (key == FStore.Keys.end())
                throw EError(FormatText(SettingReadFailedMessage, name));
            auto value = key->second.find(std::string(name));
            return value == key->second.end() ? nullptr : &value->second;
        }
        TValues& Values(std::string_view name)
        {
            auto key = FStore.Keys.find(FPath);
            if (key == FStore.Keys.end())
                throw EError(FormatText(SettingWriteFailedMessage, name));
            return key->second;
        }

        TMemoryStore& FStore;
        std::string FPath;
    };
};

// Any store, with every call noted and the named ones failing: a create or
// open then finds no key, a delete removes nothing, a read or a write throws
// its message, and the store behind is not asked.
class TFaultyStore : public TSettingsStore {
public:
    explicit TFaultyStore(TSettingsStore& store)
        : FStore(store)
    {
    }

    // Every call so far: "Create PATH", "Open PATH", "Delete PATH",
    // "Read PATH NAME", "Write PATH NAME".
    std::vector<std::string> Calls;
    // The first call equal to this one fails; the calls after it do not.
    std::string Failing;
    // Every call that begins with this fails ("Write " fails every write),
    // for as long as it is set.
    std::string FailingEvery;

    TCreatedKey Create(std::string_view path) override
    {
        const std::string call = "Create " + std::string(path);
        if (Fails(call))
            return {};
        TCreatedKey key = FStore.Create(path);
        if (key.Key)
            key.Key = std::make_unique<TKey>(*this, std::string(path), std::move(key.Key));
        return key;
    }

    std::unique_ptr<TSettingsKey> Open(std::string_view path) override
    {
        if (Fails("Open " + std::string(path)))
            return nullptr;
        std::unique_ptr<TSettingsKey> key = FStore.Open(path);
        return key ? std::make_unique<TKey>(*this, std::string(path), std::move(key)) : nullptr;
    }

    bool Delete(std::string_view path) override
    {
        return !Fails("Delete " + std::string(path)) && FStore.Delete(path);
    }

private:
    bool Fails(std::string call)
    {
        const bool once = !FFailed && call == Failing;
        FFailed = FFailed || once;
        const bool every = !FailingEvery.empty() && call.starts_with(FailingEvery);
        Calls.push_back(std::move(call));
        return once || every;
    }

    class TKey final : public TSettingsKey {
    public:
        TKey(TFaultyStore& store, std::string path, std::unique_ptr<TSettingsKey> key)
            : FStore(store)
            , FPath(std::move(path))
            , FKey(std::move(key))
        {
        }

        std::int32_t ReadInteger(std::string_view name) const override
        {
            CheckRead(name);
            return FKey->ReadInteger(name);
        }
        std::string ReadString(std::string_view name) const override
        {
            CheckRead(name);
            return FKey->ReadString(name);
        }
        void WriteInteger(std::string_view name, std::int32_t value) override
        {
            CheckWrite(name);
            FKey->WriteInteger(name, value);
        }
        void WriteString(std::string_view name, std::string_view value) override
        {
            CheckWrite(name);
            FKey->WriteString(name, value);
        }

    private:
        void CheckRead(std::string_view name) const
        {
            if (FStore.Fails("Read " + FPath + " " + std::string(name)))
                throw EError(FormatText(SettingReadFailedMessage, name));
        }
        void CheckWrite(std::string_view name) const
        {
            if (FStore.Fails("Write " + FPath + " " + std::string(name)))
                throw EError(FormatText(SettingWriteFailedMessage, name));
        }

        TFaultyStore& FStore;
        std::string FPath;
        std::unique_ptr<TSettingsKey> FKey;
    };

    TSettingsStore& FStore;
    bool FFailed = false;
};

namespace detail {
// Made before the faulty store that is put in front of it.
struct TMemoryFirst {
    TMemoryStore Memory;
};
} // namespace detail

// The store of the core's tests: memory behind the faulty store, its keys in
// view.
class TFakeSettingsStore final : private detail::TMemoryFirst, public TFaultyStore {
public:
    using TValue = TMemoryStore::TValue;
    using TValues = TMemoryStore::TValues;

    TFakeSettingsStore()
        : TFaultyStore(Memory)
    {
    }
    TFakeSettingsStore(const TFakeSettingsStore&) = delete;
    TFakeSettingsStore& operator=(const TFakeSettingsStore&) = delete;

    // Every key there is, by path, with its values by name.
    std::map<std::string, TValues>& Keys = Memory.Keys;
};

} // namespace lumivane::test
