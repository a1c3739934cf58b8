/*
 * Ties a component to its node's host and to its registered name, with empty defaults for reading
 * and writing fields.
 */
#include "engine/core/Component.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Node.h"

namespace engine {

Component::Component() = default;

Host* Component::host() const {
    return _node ? _node->host() : nullptr;
}

std::string Component::typeName() const {
    return BehaviourRegistry::Instance().NameOf(typeid(*this));
}

void Component::Deserialize(Fields&) {}

// An object, not null, because Fields throws for anything else.
nlohmann::json Component::Serialize() const {
    return nlohmann::json::object();
}

std::string ComponentTypeName(const std::type_info& type) {
    return BehaviourRegistry::Instance().NameOf(type);
}

}  // namespace engine
