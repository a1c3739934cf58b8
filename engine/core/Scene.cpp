/*
 * Creates a scene's root node and makes it live during construction.
 */
#include "engine/core/Scene.h"

namespace engine {

Scene::Scene(std::string name, Host& host) : _name(std::move(name)), _root(std::make_unique<Node>(_name)) {
    _root->SetLive(&host, this);
}

Scene::~Scene() = default;

}  // namespace engine
