/*
 * Builds the scene's root node and attaches it to the app.
 */
#include "engine/scene/Scene.h"

namespace engine {

Scene::Scene(std::string name, App& app) : _name(std::move(name)), _root(std::make_unique<Node>(_name)) {
    _root->SetLive(&app, this);
}

Scene::~Scene() = default;

}  // namespace engine
