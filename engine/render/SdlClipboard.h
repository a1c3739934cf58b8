// SdlClipboard: the device's clipboard backed by the window system's, through SDL, so that
// what the game copies (a player id, a room code to share) can be pasted in other programs and
// the other way round. Needs SDL's video subsystem (a Renderer) for as long as it is installed.
#pragma once

#include <string>

#include "engine/platform/ClipboardBackend.h"

namespace engine::render {

class SdlClipboard final : public ClipboardBackend {
  public:
    // Empty when the clipboard holds no text or cannot be read.
    std::string Text() override;
    // A failure (no window system) is logged; the clipboard keeps what it had.
    void SetText(const std::string& text) override;
};

}  // namespace engine::render
