// UIFlashAnimation: gives the vector animation player on its node the clip of a UIFlashStyle
// (per skin) and the sequence `animationKey`, at the first frame; switched on with
// resetToStartOnEnable it rewinds the player to the sequence's first frame, switched off with
// jumpToEndFrameOnDisable it leaves it on the last one.
//
// The style's clips are read when the layout is (assets/animations/<clip>.json, once per App):
// a missing or broken clip is a layout error naming the file.
#pragma once

#include <memory>
#include <string>

#include "src/ui/framework/UIFramework.h"
#include "src/ui/framework/UIStyle.h"

namespace engine {
struct VectorClip;
class VectorAnimationPlayer;
}  // namespace engine

namespace varn {

class UIFlashAnimation : public UIFramework {
  public:
    void ApplyStyle() override;
    void Deserialize(engine::Fields& fields) override;

    // The clip asset `name` of the current App, read once.
    static std::shared_ptr<const engine::VectorClip> LoadClip(engine::App& app, const std::string& name);

  protected:
    void OnCreated() override {}
    void OnFirstFrame() override { ApplyStyle(); }
    void OnEnable() override;
    void OnDisable() override;

  private:
    engine::VectorAnimationPlayer* Player();

    std::shared_ptr<UIFlashStyle> _style;
    std::string _animationKey;
    bool _jumpToEndFrameOnDisable = false;
    bool _resetToStartOnEnable = false;
};

}  // namespace varn
