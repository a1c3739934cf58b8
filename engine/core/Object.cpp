#include "engine/core/Object.h"

#include "engine/core/App.h"

namespace engine {

Object::Object(std::string name) : _name(std::move(name)), _token(std::make_shared<LifeToken>()) {
    _token->object = this;
}

Object::~Object() {
    _token->object = nullptr;
}

void Object::Destroy() {
    if (_destroyRequested) return;
    _destroyRequested = true;
    OnDestroyRequested();
    if (App* owner = app()) owner->QueueDestroy(*this);
}

}  // namespace engine
