#include "engine/core/Component.h"

#include "engine/core/Node.h"
#include "engine/scene/BehaviourRegistry.h"

namespace engine {

Component::Component() = default;

App* Component::app() const {
    return _node ? _node->app() : nullptr;
}

std::string Component::typeName() const {
    return BehaviourRegistry::Instance().NameOf(typeid(*this));
}

void Component::Deserialize(Fields&) {}

nlohmann::json Component::Serialize() const {
    return nlohmann::json::object();
}

std::string ComponentTypeName(const std::type_info& type) {
    return BehaviourRegistry::Instance().NameOf(type);
}

}  // namespace engine
