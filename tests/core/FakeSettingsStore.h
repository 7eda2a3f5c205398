#pragma once

#include "Error.h"
#include "SettingsStore.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace lumivane::test {

// A settings store in memory that behaves as the per-user registry does for
// the calls the frame makes, notes every call, and can fail any one of them:
// a create or open then finds no key, a delete removes nothing, a read or a
// write throws its message. A key removed while open refuses reads and
// writes, as a registry key deleted under its handle does.
class TFakeSettingsStore final : public TSettingsStore {
public:
    using TValue = std::variant<std::int32_t, std::string>;
    using TValues = std::map<std::string, TValue>;

    // Every key there is, by path, with its values by name.
    std::map<std::string, TValues> Keys;
    // Every call so far: "Create PATH", "Open PATH", "Delete PATH",
    // "Read PATH NAME", "Write PATH NAME".
    std::vector<std::string> Calls;
    // The first call equal to this one fails; the calls after it do not.
    std::string Failing;

    TCreatedKey Create(std::string_view path) override
    {
        if (Fails("Create " + std::string(path)))
            return {};
        bool created = Keys.try_emplace(std::string(path)).second;
        return { std::make_unique<TKey>(*this, std::string(path)), created };
    }

    std::unique_ptr<TSettingsKey> Open(std::string_view path) override
    {
        if (Fails("Open " + std::string(path)) || !Keys.contains(std::string(path)))
            return nullptr;
        return std::make_unique<TKey>(*this, std::string(path));
    }

    bool Delete(std::string_view path) override
    {
        if (Fails("Delete " + std::string(path)) || !Keys.contains(std::string(path)))
            return false;
        std::string below = std::string(path) + '\\';
        std::erase_if(Keys,
            [&](const auto& key) { return key.first == path || key.first.starts_with(below); });
        return true;
    }

private:
    bool Fails(std::string call)
    {
        bool fails = !FFailed && call == Failing;
        FFailed = FFailed || fails;
        Calls.push_back(std::move(call));
        return fails;
    }

    class TKey final : public TSettingsKey {
    public:
        TKey(TFakeSettingsStore& store, std::string path)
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
        // The value, or null when it is missing; a failed read throws.
        const TValue* Find(std::string_view name) const
        {
            auto key = FStore.Keys.find(FPath);
            if (FStore.Fails("Read " + FPath + " " + std::string(name)) || key == FStore.Keys.end())
                throw EError(FormatText(SettingReadFailedMessage, name));
            auto value = key->second.find(std::string(name));
            return value == key->second.end() ? nullptr : &value->second;
        }
        TValues& Values(std::string_view name)
        {
            auto key = FStore.Keys.find(FPath);
            if (FStore.Fails("Write " + FPath + " " + std::string(name))
                || key == FStore.Keys.end())
                throw EError(FormatText(SettingWriteFailedMessage, name));
            return key->second;
        }

        TFakeSettingsStore& FStore;
        std::string FPath;
    };

    bool FFailed = false;
};

} // namespace lumivane::test
