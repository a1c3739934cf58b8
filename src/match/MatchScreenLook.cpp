/*
 * Places and animates nodes that its callers hand over, deciding nothing about what is shown. A
 * row of tiles is captured once in its laid-out state and can then be rearranged for any number of
 * seats, always from the stored places and not from where the tiles stand now. The slider and
 * colour helpers are plain calculations. The two entrance motions set the start pose at once and
 * leave the rest to the app's tween runner.
 */
#include "src/match/MatchScreenLook.h"

#include <algorithm>
#include <cmath>

#include "engine/anim/TweenRunner.h"
#include "engine/app/App.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Node.h"
#include "engine/ui/Slider.h"

namespace varn {

// Call it while the tiles still stand where the layout put them: a capture after Arrange would
// record moved tiles as the arc.
void MatchScreenLook::TileRow::Capture(std::vector<engine::Node*> tiles) {
    _tiles = std::move(tiles);
    _places.clear();
    for (const engine::Node* tile : _tiles) _places.push_back(tile->rect().anchoredPosition);
}

void MatchScreenLook::TileRow::Arrange(int shown) const {
    const int count = static_cast<int>(_tiles.size());
    shown = std::clamp(shown, 0, count);
    if (shown == 0 || count == 0) return;
    // The arc of the layout: its height at the middle and at the outer places, the outer places'
    // distance from the middle, and the spacing of neighbours.
    float left = _places.front().x, right = _places.front().x;
    for (const engine::Vector2& p : _places) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
    }
    const float centre = (left + right) / 2;
    const float halfWidth = (right - left) / 2;
    const float outerY = _places.front().y;
    float middleY = outerY;
    float nearest = halfWidth;
    // Finds the height of the place nearest the centre. With an even count two places tie, and
    // `<=` takes the later one.
    for (const engine::Vector2& p : _places) {
        if (std::abs(p.x - centre) <= nearest) {
            nearest = std::abs(p.x - centre);
            middleY = p.y;
        }
    }
    const float spacing = count > 1 ? (right - left) / static_cast<float>(count - 1) : 0;
    // Example: places from -200 to 200 give a spacing of 100. Three shown tiles use 140 instead,
    // so they stand at -140, 0 and 140 from the centre.
    const float step = shown <= 3 ? std::max(spacing, kSparseSpacing) : spacing;
    for (int i = 0; i < shown; ++i) {
        const float x = (static_cast<float>(i) - static_cast<float>(shown - 1) / 2) * step;
        // The height follows a parabola: 0 at the middle, 1 at the outer places. With a half width
        // of 200, x = 140 gives t = 0.7 and 49% of the way to the outer height. The cap stops a
        // widely spaced tile from leaving the arc's range.
        const float t = halfWidth > 0 ? std::min(1.0f, std::abs(x) / halfWidth) : 0;
        _tiles[static_cast<std::size_t>(i)]->rect().anchoredPosition = {centre + x,
                                                                        middleY + (outerY - middleY) * t * t};
    }
}

void MatchScreenLook::PlaceSliderHandle(engine::Slider& slider) {
    const float t = std::clamp(slider.normalizedValue(), 0.0f, 1.0f);
    engine::Node& node = slider.node();
    if (engine::Node* handle = node.Find("Handle")) {
        // Both anchors at the same fraction tie the handle to that point of its parent's width, so
        // the offset must be zero.
        handle->rect().anchorMin.x = t;
        handle->rect().anchorMax.x = t;
        handle->rect().anchoredPosition.x = 0;
    }
    if (engine::Node* fill = node.Find("Fill")) fill->rect().sizeDelta.x = node.rect().sizeDelta.x * t;
}

engine::Color MatchScreenLook::RingColor(float secondsLeft) {
    // The limit is inclusive: exactly 10 seconds is already red, and so is zero or less.
    if (secondsLeft <= kWarningSeconds) return engine::Color{1.0f, 0x6B / 255.0f, 0x5B / 255.0f, 1.0f};
    return engine::Color::White();
}

// Pass the node's true place as `rest`, not its current position, or a slide begun during another
// would end off its place. Without an app there is no tween runner, so the node goes straight
// there.
void MatchScreenLook::SlideIn(engine::Behaviour& owner, engine::Node& node, engine::Vector2 rest,
                              engine::Vector2 offset, double delay) {
    engine::App* app = owner.app();
    if (!app) {
        node.rect().anchoredPosition = rest;
        return;
    }
    const engine::Vector2 start{rest.x + offset.x, rest.y + offset.y};
    // Away from its place from the moment it is shown, also while the delay runs.
    node.rect().anchoredPosition = start;
    engine::TweenSettings settings;
    settings.delay = delay;
    settings.ease = engine::Ease::OutCubic;
    // The tween keeps a bare pointer, so the node must live until the tween ends or its owner is
    // destroyed.
    engine::Node* target = &node;
    app->tweens().TweenVector2(
        &owner, start, rest, kSlideSeconds,
        [target](engine::Vector2 p) { target->rect().anchoredPosition = p; }, settings);
}

// Only x and y shrink, z stays as it is. The OutBack ease passes `rest` briefly before it settles,
// which gives the overshoot.
void MatchScreenLook::PopIn(engine::Behaviour& owner, engine::Node& node, engine::Vector3 rest,
                            double delay) {
    engine::App* app = owner.app();
    if (!app) {
        node.rect().localScale = rest;
        return;
    }
    const engine::Vector3 start{rest.x * kPopStartScale, rest.y * kPopStartScale, rest.z};
    // Small from the moment it is shown, also while the delay runs.
    node.rect().localScale = start;
    engine::TweenSettings settings;
    settings.delay = delay;
    settings.ease = engine::Ease::OutBack;
    engine::Node* target = &node;
    app->tweens().TweenVector3(
        &owner, start, rest, kPopSeconds, [target](engine::Vector3 s) { target->rect().localScale = s; },
        settings);
}

}  // namespace varn
