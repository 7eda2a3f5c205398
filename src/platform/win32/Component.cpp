/*
 * Keeps each owner's index of components by name: a component with an owner and a name enters
 * itself on construction and leaves on destruction. The index holds plain pointers, so the owner
 * must still exist when such a component is destroyed.
 */
#include "Component.h"

#include <cassert>
#include <utility>

namespace lumivane::win32 {

TComponent::TComponent(TComponentOwner* owner, std::wstring name)
    : FOwner(owner)
    , FName(std::move(name))
{
    if (FOwner && !FName.empty())
        FOwner->InsertComponent(*this);
}

TComponent::~TComponent()
{
    if (FOwner && !FName.empty())
        FOwner->RemoveComponent(*this);
}

TComponent* TComponentOwner::FindComponent(std::wstring_view name) const
{
    auto found = FComponents.find(name);
    return found == FComponents.end() ? nullptr : found->second;
}

void TComponentOwner::InsertComponent(TComponent& component)
{
    // Two components with one name are a fault of the program: the second
    // could never be found.
    [[maybe_unused]] const bool inserted = FComponents.emplace(component.Name(), &component).second;
    assert(inserted && "two components with one name");
}

void TComponentOwner::RemoveComponent(TComponent& component)
{
    // The pointer is compared too: a component refused as a duplicate must not erase the entry of
    // the one holding the name.
    auto found = FComponents.find(component.Name());
    if (found != FComponents.end() && found->second == &component)
        FComponents.erase(found);
}

} // namespace lumivane::win32
