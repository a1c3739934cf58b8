// BehaviourRegistry: the process-wide table from a component's type name to a way of creating
// it, so that layouts can name behaviours and widgets and Instantiate() can copy them. The
// engine's own widgets are always registered; game behaviours register themselves with
//   VARN_REGISTER_BEHAVIOUR(VarnGameManager)
// in their .cpp. Registration runs during static initialisation, so a library holding
// behaviours that nothing else references must be linked whole (see docs/engine.md).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace engine {

class Component;

class BehaviourRegistry {
  public:
    using Factory = std::function<std::unique_ptr<Component>()>;

    static BehaviourRegistry& Instance();

    // A second registration of the same name is a programmer error (asserts).
    void Register(std::string name, std::type_index type, Factory factory);
    // nullptr when the name is unknown.
    std::unique_ptr<Component> Create(std::string_view name) const;
    bool Has(std::string_view name) const;
    // The registered name of a type, or its demangled C++ name.
    std::string NameOf(std::type_index type) const;
    std::vector<std::string> Names() const;

    template <typename T>
    struct Registrar {
        explicit Registrar(const char* name) {
            Instance().Register(name, typeid(T), [] { return std::unique_ptr<Component>(new T()); });
        }
    };

  private:
    BehaviourRegistry();
    std::map<std::string, Factory, std::less<>> _factories;
    std::map<std::type_index, std::string> _names;
};

}  // namespace engine

#define VARN_REGISTER_BEHAVIOUR(Type) \
    static const ::engine::BehaviourRegistry::Registrar<Type> varnRegistrar_##Type(#Type)
