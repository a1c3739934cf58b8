// ClipboardBackend: where DeviceServices keeps the clipboard text. The default keeps it in
// memory (tests, the headless bot); the renderer installs one backed by the window system
// once a window exists. Main thread only.
#pragma once

#include <string>

namespace engine {

class ClipboardBackend {
  public:
    virtual ~ClipboardBackend() = default;
    virtual std::string Text() = 0;
    virtual void SetText(const std::string& text) = 0;
};

}  // namespace engine
