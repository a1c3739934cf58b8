/*
 * Keeps two maps, from name to factory for creating components and from type to name for the way
 * back. Registrar objects fill them during static initialisation, after the constructor has added
 * the built-in components.
 */
#include "engine/core/BehaviourRegistry.h"

#include <cxxabi.h>

#include <cassert>
#include <cstdlib>

#include "engine/core/Component.h"

namespace engine {

void RegisterBuiltinComponents(BehaviourRegistry& registry);

BehaviourRegistry& BehaviourRegistry::Instance() {
    // Built on first use, so registrars in other source files can run in any order.
    static BehaviourRegistry registry;
    return registry;
}

BehaviourRegistry::BehaviourRegistry() {
    // Passes *this because calling Instance() here would re-enter the static while it is still
    // being built.
    RegisterBuiltinComponents(*this);
}

void BehaviourRegistry::Register(std::string name, std::type_index type, Factory factory) {
    assert(!_factories.contains(name) && "BehaviourRegistry: a type name is registered twice");
    // Copies the name, so this must come before the next line moves it.
    _names.emplace(type, name);
    _factories.emplace(std::move(name), std::move(factory));
}

std::unique_ptr<Component> BehaviourRegistry::Create(std::string_view name) const {
    auto it = _factories.find(name);
    return it == _factories.end() ? nullptr : it->second();
}

bool BehaviourRegistry::Has(std::string_view name) const {
    return _factories.find(name) != _factories.end();
}

std::string BehaviourRegistry::NameOf(std::type_index type) const {
    if (auto it = _names.find(type); it != _names.end()) return it->second;
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    // The demangled buffer comes from malloc and is already copied into `name`; freeing null is
    // harmless.
    std::free(demangled);
    return name;
}

std::vector<std::string> BehaviourRegistry::Names() const {
    std::vector<std::string> names;
    for (const auto& [name, factory] : _factories) names.push_back(name);
    return names;
}

}  // namespace engine
