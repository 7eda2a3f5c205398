#pragma once

#include <cassert>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace lumivane::win32 {

class TComponentOwner;
class TErrorDisplay;

// Something a form owns by name. Families of like components (pmSize0 ...
// pmSize11) are reached by composing their names and looking them up in the
// owner, which holds every component by name.
class TComponent {
public:
    TComponent(TComponentOwner* owner, std::wstring name);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const std::wstring& Name() const { return FName; }
    TComponentOwner* Owner() const { return FOwner; }

private:
    TComponentOwner* FOwner;
    std::wstring FName;
};

class TComponentOwner {
public:
    TComponentOwner() = default;
    virtual ~TComponentOwner() = default;
    TComponentOwner(const TComponentOwner&) = delete;
    TComponentOwner& operator=(const TComponentOwner&) = delete;

    // Where the failures of the components' own handlers (a timer's tick)
    // are shown: the owner's display.
    virtual TErrorDisplay& ErrorDisplay() const = 0;

    // The component of that name, or nullptr.
    TComponent* FindComponent(std::wstring_view name) const;

    // The component of that name and type; a missing one is a programming
    // error (a misspelt name), not a condition the user can cause, so it
    // stops the program rather than reach the user as a message.
    template <typename T> T& Component(std::wstring_view name) const
    {
        auto* found = dynamic_cast<T*>(FindComponent(name));
        assert(found && "no component of that name and type");
        if (!found)
            std::abort();
        return *found;
    }

private:
    friend class TComponent;
    void InsertComponent(TComponent& component);
    void RemoveComponent(TComponent& component);

    std::map<std::wstring, TComponent*, std::less<>> FComponents;
};

} // namespace lumivane::win32
