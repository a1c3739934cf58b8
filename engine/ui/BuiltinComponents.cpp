// The engine's own components, registered explicitly: static registrars in a static library
// are dropped by the linker when nothing else refers to their object file.
#include <memory>

#include "engine/scene/BehaviourRegistry.h"
#include "engine/ui/GroupOpacity.h"

namespace engine {

namespace {
template <typename T>
void Add(BehaviourRegistry& registry, const char* name) {
    registry.Register(name, typeid(T), [] { return std::unique_ptr<Component>(new T()); });
}
}  // namespace

void RegisterBuiltinComponents(BehaviourRegistry& registry) {
    Add<GroupOpacity>(registry, "GroupOpacity");
}

}  // namespace engine
