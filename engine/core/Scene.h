// Scene: one loaded layout of an App: a name and a root node whose children are the layout's
// top nodes. The root is not part of node paths ("Canvas/Hud", not "GameScene/Canvas/Hud").
// Owned by the SceneManager.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Node.h"

namespace engine {

class Scene {
  public:
    Scene(std::string name, Host& host);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return _name; }
    Node& root() const { return *_root; }
    Node* Find(std::string_view path) const { return _root->Find(path); }

  private:
    std::string _name;
    std::unique_ptr<Node> _root;
};

}  // namespace engine
