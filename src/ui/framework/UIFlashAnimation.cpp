/*
 * Binds a skin's vector clip to the animation player on the same node. Deserialize() resolves the
 * style and pulls its clips through LoadClip() into a cache held by the App, so ApplyStyle() at
 * the first frame usually finds its clip already parsed. The enable and disable hooks only rewind
 * the player or move it to the end.
 */
#include "src/ui/framework/UIFlashAnimation.h"

#include <map>

#include "engine/anim/VectorClip.h"
#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/LayoutError.h"
#include "engine/core/Node.h"
#include "engine/platform/Resources.h"
#include "engine/ui/VectorAnimationPlayer.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIFlashAnimation);

namespace {

// Lives in a slot of the App, so components that name the same clip share one parsed copy, which
// is const because of that sharing.
struct ClipCache {
    std::map<std::string, std::shared_ptr<const engine::VectorClip>, std::less<>> loaded;
};

}  // namespace

std::shared_ptr<const engine::VectorClip> UIFlashAnimation::LoadClip(engine::App& app,
                                                                     const std::string& name) {
    // A hit returns before any file access. A failed read throws before the emplace below, so
    // nothing broken is cached and a later call tries the file again.
    auto& cache = app.Slot<ClipCache>().loaded;
    if (auto it = cache.find(name); it != cache.end()) return it->second;
    const std::string file = "animations/" + name + ".json";
    auto json = app.resources().LoadJson(file);
    if (!json) throw engine::LayoutError("vector animation " + name + ": " + json.error().message);
    auto clip = std::make_shared<const engine::VectorClip>(engine::VectorClip::Read(json.value(), file));
    cache.emplace(name, clip);
    return clip;
}

void UIFlashAnimation::Deserialize(engine::Fields& fields) {
    _style = UIStyles::FromField<UIFlashStyle>(fields);
    _animationKey = fields.Get("animationKey", _animationKey);
    _jumpToEndFrameOnDisable = fields.Get("jumpToEndFrameOnDisable", _jumpToEndFrameOnDisable);
    _resetToStartOnEnable = fields.Get("resetToStartOnEnable", _resetToStartOnEnable);
    // Every skin's clip now, so that a broken one fails the layout's load and not a later frame.
    if (_style)
        if (engine::App* app = engine::App::CurrentOrNull())
            for (const UIFlashStyleEntry& entry : _style->allStyles())
                if (!entry.clip.empty()) LoadClip(*app, entry.clip);
}

engine::VectorAnimationPlayer* UIFlashAnimation::Player() {
    return node().GetComponent<engine::VectorAnimationPlayer>();
}

void UIFlashAnimation::ApplyStyle() {
    // Without a style, a current entry or a player, the node keeps what it has. An entry with an
    // empty clip name is different: it takes the player's clip away by setting null.
    const UIFlashStyleEntry* entry = _style ? _style->currentStyle() : nullptr;
    engine::VectorAnimationPlayer* player = Player();
    if (!entry || !player) return;
    player->SetClip(entry->clip.empty() ? nullptr : LoadClip(*app(), entry->clip));
    player->SetSequence(_animationKey);
}

void UIFlashAnimation::OnEnable() {
    if (_resetToStartOnEnable)
        if (engine::VectorAnimationPlayer* player = Player()) player->Rewind();
}

void UIFlashAnimation::OnDisable() {
    if (_jumpToEndFrameOnDisable)
        if (engine::VectorAnimationPlayer* player = Player()) player->JumpToEnd();
}

}  // namespace varn
