/*
 * Ties an object's life to its shared token: the constructor fills the token, the destructor
 * clears it for remaining holders, and Destroy() hands freeing to the host.
 */
#include "engine/core/Object.h"

#include "engine/core/Host.h"

namespace engine {

Object::Object(std::string name) : _name(std::move(name)), _token(std::make_shared<LifeToken>()) {
    _token->object = this;
}

Object::~Object() {
    _token->object = nullptr;
}

App* Object::app() const {
    Host* h = host();
    return h ? &h->app() : nullptr;
}

void Object::Destroy() {
    if (_destroyRequested) return;
    _destroyRequested = true;
    // The flag is already set, so a nested Destroy() from this hook returns at once.
    OnDestroyRequested();
    if (Host* owner = host()) owner->QueueDestroy(*this);
}

}  // namespace engine
