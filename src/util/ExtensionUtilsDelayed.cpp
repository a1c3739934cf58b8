// The helpers of ExtensionUtils that act on the engine: delayed calls, the clipboard and image
// transparency. Kept apart from the pure text and number helpers, which need no App.
#include "engine/app/App.h"
#include "engine/core/Behaviour.h"
#include "engine/platform/DeviceServices.h"
#include "engine/ui/Image.h"
#include "src/util/ExtensionUtils.h"

namespace varn {

void ExtensionUtils::InvokeDelayed(engine::Behaviour* owner, std::function<void()> action, float delay) {
    if (owner == nullptr) return;
    owner->StartRoutine(ExecuteAfterTime(std::move(action), delay));
}

engine::Routine ExtensionUtils::ExecuteAfterTime(std::function<void()> action, float delay) {
    co_await engine::WaitSeconds(delay);
    if (action) action();
}

void ExtensionUtils::CopyStringToClipboard(const std::string& text) {
    engine::App::Current().device().SetClipboard(text);
}

void ExtensionUtils::SetTransparency(engine::Image* image, float transparency) {
    if (image == nullptr) return;
    engine::Color color = image->color();
    color.a = transparency;
    image->SetColor(color);
}

}  // namespace varn
