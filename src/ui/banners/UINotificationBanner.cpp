/*
 * Runs the queue and the slide that the chat banners share. Enqueue stores an item and starts
 * WorkStack, which awaits the derived class's Show for each one; Show in turn calls SlideIn,
 * SetStatus and HidePanel. For request banners, the buttons call Accept or Reject, and these call
 * Answered, which raises the flag that WaitForAnswer is polling.
 */
#include "src/ui/banners/UINotificationBanner.h"

#include "engine/anim/TweenRunner.h"
#include "engine/app/App.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/Label.h"
#include "src/match/SoundManager.h"
#include "src/ui/framework/UIButton.h"

namespace varn {

// Awake resolves these paths, so the fields have to be read before it runs. A field that is absent
// keeps its default.
void UINotificationBanner::Deserialize(engine::Fields& fields) {
    _rootPath = fields.Get("notificationRoot", _rootPath);
    _labelPath = fields.Get("statusLabel", _labelPath);
    _hideYPosition = fields.Get("hideYPosition", _hideYPosition);
}

void UINotificationBanner::Awake() {
    _root = &RequireNode(_rootPath);
    _statusLabel = &Require<engine::Label>(_labelPath);
    _root->rect().anchoredPosition = {0, _hideYPosition};
}

void UINotificationBanner::OnEnable() {
    _listening = Listen();
}

void UINotificationBanner::OnDisable() {
    _listening = {};
}

void UINotificationBanner::Enqueue(const std::string& item) {
    _messagesStack.push_back(item);
    if (!_handlingStack) StartRoutine(WorkStack());
}

engine::Routine UINotificationBanner::WorkStack() {
    _handlingStack = true;
    // Iterates over a copy, because Enqueue may push into the queue while Show is suspended, and
    // that would invalidate the deque's iterators.
    const std::deque<std::string> batch = _messagesStack;
    for (const std::string& item : batch) co_await Show(item);
    // New items go to the back, so the first batch.size() entries are the ones just shown. With a
    // batch of 2 and one late arrival, two are popped and the third gets a new run below.
    for (std::size_t i = 0; i < batch.size() && !_messagesStack.empty(); ++i) _messagesStack.pop_front();
    _handlingStack = false;
    if (!_messagesStack.empty()) StartRoutine(WorkStack());
}

// Both ends are given explicitly, so a slide starts from fromY wherever the panel happens to be.
// Delay and movement add up to 0.7 s.
void UINotificationBanner::Slide(float fromY, float toY) {
    engine::TweenSettings settings;
    settings.delay = kSlideDelay;
    settings.ease = engine::Ease::OutBack;
    app()->tweens().TweenVector2(
        this, {0, fromY}, {0, toY}, kSlideSeconds,
        [this](engine::Vector2 v) { _root->rect().anchoredPosition = v; }, settings);
}

void UINotificationBanner::SlideIn() {
    if (SoundManager* sound = SoundManager::instance()) sound->PlaySound(AudioClips::ButtonTap, 1.0f);
    Slide(_hideYPosition, 0);
}

void UINotificationBanner::HidePanel() {
    Slide(0, _hideYPosition);
}

void UINotificationBanner::SetStatus(const std::string& text) {
    _statusLabel->SetText(text);
}

// ---------------------------------------------------------------- request banners

void UIRequestBanner::Deserialize(engine::Fields& fields) {
    UINotificationBanner::Deserialize(fields);
    _acceptPath = fields.Get("acceptButton", _acceptPath);
    _rejectPath = fields.Get("rejectButton", _rejectPath);
}

void UIRequestBanner::Awake() {
    UINotificationBanner::Awake();
    // The flag check makes the first press count: once an item is answered, further presses during
    // the slide-out send nothing.
    _accept = Require<UIButton>(_acceptPath).onButtonPress.Subscribe([this] {
        if (!_respondedToButtons) Accept();
    });
    _reject = Require<UIButton>(_rejectPath).onButtonPress.Subscribe([this] {
        if (!_respondedToButtons) Reject();
    });
}

engine::Routine UIRequestBanner::WaitForAnswer() {
    co_await engine::WaitUntil([this] { return _respondedToButtons; });
    // Outlasts the 0.7 s slide-out that Answered has started, so the next request does not cut
    // into it.
    co_await engine::WaitSeconds(1.0);
}

void UIRequestBanner::Answered() {
    _respondedToButtons = true;
    HidePanel();
}

}  // namespace varn
