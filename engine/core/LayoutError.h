// LayoutError: a layout file or a behaviour's references do not match the code. The message
// names the place exactly: the file (or the scene), the node path, the behaviour and the field,
// e.g. "assets/layouts/GameScene.json: Canvas/Hud/Timer: field 'anchorMin': expected [x, y]".
#pragma once

#include <stdexcept>
#include <string>

namespace engine {

class LayoutError : public std::runtime_error {
  public:
    explicit LayoutError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace engine
