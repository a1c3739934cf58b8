/*
 * Adds round left and right buttons over the ends of a horizontal scroll view and keeps their
 * visibility in step with its position. Attach creates the buttons as siblings of the strip and
 * routes their clicks to Page, which shifts the normalized position. Update reads that position
 * back to decide which button shows. Both measure overflow through Range, so a strip whose content
 * fits neither moves nor shows a button.
 */
#include "src/ui/menus/UIStripArrows.h"

#include <algorithm>
#include <string>

#include "engine/core/Color.h"
#include "engine/core/Node.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollView.h"

namespace varn {

namespace {

constexpr float kSize = 40;
constexpr float kInset = 6;  // from the strip's edge to the arrow's

// Content wider than the strip by this much, in the strip's units.
float Range(const engine::ScrollView& strip) {
    const engine::Node* content = strip.content();
    if (!content) return 0;
    return std::max(0.0f, content->LocalSize().x - strip.node().LocalSize().x);
}

// Reuses the strip's anchors so that both nodes are placed from the same point. For a strip 600
// wide, half is 300 - 20 - 6 = 274, which puts the arrow's outer edge at 294.
engine::Node& MakeArrow(engine::Node& beside, const char* name, bool toRight) {
    engine::Node& arrow = beside.parent()->CreateChild(name);
    const engine::RectTransform& at = beside.rect();
    engine::RectTransform& r = arrow.rect();
    r.anchorMin = at.anchorMin;
    r.anchorMax = at.anchorMax;
    r.pivot = {0.5f, 0.5f};
    const float half = beside.LocalSize().x / 2 - kSize / 2 - kInset;
    r.anchoredPosition = {at.anchoredPosition.x + (toRight ? half : -half), at.anchoredPosition.y};
    r.sizeDelta = {kSize, kSize};
    auto& disc = arrow.AddComponent<engine::Image>();
    disc.SetSprite("ui/circle.png");
    disc.SetColor(engine::Color::FromHex("#2FA58AE6").value_or(engine::Color::Black()));
    arrow.AddComponent<engine::Button>();
    engine::Node& icon = arrow.CreateChild("Icon");
    icon.rect().sizeDelta = {22, 22};
    auto& glyph = icon.AddComponent<engine::Image>();
    glyph.SetSprite(toRight ? "ui/icon_arrow_right.png" : "ui/icon_arrow_left.png");
    // Lets a tap on the glyph reach the disc below it, which carries the button.
    glyph.SetRaycastTarget(false);
    glyph.SetPreserveAspect(true);
    return arrow;
}

}  // namespace

UIStripArrows& UIStripArrows::Attach(engine::ScrollView& strip) {
    // A second call for the same strip returns the first component instead of stacking another
    // pair of arrows.
    if (auto* existing = strip.node().GetComponent<UIStripArrows>()) return *existing;
    auto& arrows = strip.node().AddComponent<UIStripArrows>();
    arrows._strip = &strip;
    arrows._left = &MakeArrow(strip.node(), kLeftName, false);
    arrows._right = &MakeArrow(strip.node(), kRightName, true);
    arrows._clicks.push_back(
        arrows._left->GetComponent<engine::Button>()->onClick.Subscribe([&arrows] { arrows.Page(-1); }));
    arrows._clicks.push_back(
        arrows._right->GetComponent<engine::Button>()->onClick.Subscribe([&arrows] { arrows.Page(1); }));
    arrows.Update();
    return arrows;
}

void UIStripArrows::Page(int direction) {
    if (!_strip) return;
    const float range = Range(*_strip);
    // Also keeps the division below from dividing by zero. A 500 wide strip with 1500 of content
    // has a range of 1000, so a page is 400 / 1000 = 0.4.
    if (range <= 0) return;
    // Most of a page, so that the avatar at the edge stays in view.
    const float page = _strip->node().LocalSize().x * 0.8f / range;
    _strip->SetHorizontalNormalizedPosition(_strip->horizontalNormalizedPosition() + direction * page);
}

void UIStripArrows::Update() {
    if (!_strip || !_left || !_right) return;
    const bool scrolls = Range(*_strip) > 0.5f;
    const float at = _strip->horizontalNormalizedPosition();
    const bool active = _strip->node().activeInHierarchy();
    // The small margins absorb float rounding, so an arrow does not linger when the strip rests at
    // an end.
    _left->SetActive(active && scrolls && at > 0.001f);
    _right->SetActive(active && scrolls && at < 0.999f);
}

}  // namespace varn
