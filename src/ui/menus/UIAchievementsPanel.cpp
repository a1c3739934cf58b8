/*
 * Turns achievement definitions and progress records into list rows, and announces a completed
 * achievement with a sliding banner. On enable the panel rebuilds its item vector and then sets
 * the list's count; the list asks for row content through the binder given in Awake, which passes
 * a stored item to the row's cell. The banner works apart from the window: an event starts the
 * slide in and a timer, and the timer starts the slide out. The reward, flash and slide callbacks
 * hold node handles, because they run later, when the node may be gone.
 */
#include "src/ui/menus/UIAchievementsPanel.h"

#include <algorithm>

#include "engine/anim/TweenRunner.h"
#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RecyclingList.h"
#include "engine/ui/Slider.h"
#include "src/backend/BackendManager.h"
#include "src/match/SoundManager.h"
#include "src/player/Game.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "src/ui/framework/UIController.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIAchievementItem);
VARN_REGISTER_BEHAVIOUR(UIAchievementsPanel);
VARN_REGISTER_BEHAVIOUR(UIAchievementsNotification);

namespace {

template <typename T>
T* ComponentAt(engine::Node* node) {
    return node ? node->GetComponent<T>() : nullptr;
}

// The bounce at the end of a drop (the easing curve of a ball hitting the floor three times).
float OutBounce(float t) {
    // The curve is four parabolas with the same steepness. Since 7.5625 is 2.75 squared, the first
    // one reaches exactly 1 at t = 1/2.75, about 0.364.
    constexpr float n = 7.5625f;
    constexpr float d = 2.75f;
    if (t < 1 / d) return n * t * t;
    if (t < 2 / d) {
        // Moves t so that 0 lies in the middle of this arc, where the value dips to 0.75: at t =
        // 0.545 a slide from 200 to 0 is back at 50.
        t -= 1.5f / d;
        return n * t * t + 0.75f;
    }
    if (t < 2.5f / d) {
        t -= 2.25f / d;
        return n * t * t + 0.9375f;
    }
    // The last arc dips only to 0.984375 and ends on 1: at t = 1 the rest is 0.125/2.75, whose
    // square times 7.5625 is 0.015625.
    t -= 2.625f / d;
    return n * t * t + 0.984375f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One row

bool UIAchievementItem::Bind() {
    // A found name label marks the lookup as done. UpdateContent calls this too, so a row can be
    // filled before its Awake has run.
    if (_nameLabel) return true;
    _nameLabel = ComponentAt<engine::Label>(FindNode("Name"));
    _rewardGroup = FindNode("Reward");
    _rewardLabel = ComponentAt<engine::Label>(FindNode("Reward/Label"));
    _completedSteps = ComponentAt<engine::Label>(FindNode("Progress/Text"));
    _slider = ComponentAt<engine::Slider>(FindNode("Progress"));
    _icon = ComponentAt<engine::Image>(FindNode("Icon"));
    _completedTick = FindNode("Tick");
    _achivementIcon = FindNode("Icon");
    return _nameLabel && _rewardGroup && _rewardLabel && _completedSteps && _slider && _icon &&
           _completedTick;
}

void UIAchievementItem::UpdateContent(const AchievementItem& item) {
    if (!Bind()) return;
    _nameLabel->SetText(item.achievementTitle);
    _rewardLabel->SetText(std::to_string(item.completionReward));
    // Hidden and shown again a moment later, so that the group's width follows the new text.
    _rewardGroup->SetActive(false);
    // The timer fires after this call has returned, so it holds a handle and does nothing if the
    // row's node was destroyed meanwhile.
    engine::Handle<engine::Node> group(_rewardGroup);
    InvokeDelayed("ShowReward", kRewardRelayoutDelay, [group] {
        if (engine::Node* g = group.get()) g->SetActive(true);
    });
    _icon->SetSprite(item.icon);
    const bool completed = item.record.completed();
    _completedTick->SetActive(completed);
    // The icon stays for a completed one too, under its tick: a list of ticks alone says little.
    _achivementIcon->SetActive(true);
    const int goal = item.record.stepsToComplete();
    // Three of four steps give 0.75. More steps than the goal stop at 1, and a goal of zero shows
    // an empty bar instead of dividing by zero.
    _slider->SetValue(
        goal > 0 ? std::clamp(static_cast<float>(item.record.completedSteps()) / static_cast<float>(goal),
                              0.0f, 1.0f)
                 : 0.0f);
    _completedSteps->SetText(completed
                                 ? Game::GetLocTxt(LKeys::COMPLETED)
                                 : std::to_string(item.record.completedSteps()) + "/" + std::to_string(goal));
}

// ---------------------------------------------------------------------------------------------
// The window

void UIAchievementsPanel::Awake() {
    _list = &Require<engine::RecyclingList>("Panel/List");
    // The list knows only indexes; the content comes from _achievementItems at the moment a row is
    // bound. An index past the end leaves the row as it was.
    _list->SetBinder([this](engine::Node& row, std::size_t index) {
        if (index >= _achievementItems.size()) return;
        if (auto* cell = row.GetComponent<UIAchievementItem>()) cell->UpdateContent(_achievementItems[index]);
    });
    _buttons.clear();
    _buttons.push_back(
        Require<UIButton>("Panel/CloseButton").onButtonPress.Subscribe([this] { CloseWindow(); }));
}

void UIAchievementsPanel::CloseWindow() {
    // The search for the controller starts at the parent node. Without a parent or a controller
    // the call does nothing.
    engine::Node* parent = node().parent();
    if (UIController* controller = parent ? parent->GetComponentInParent<UIController>() : nullptr)
        controller->HideWindow(UIWindows::AchievementsWindow);
}

void UIAchievementsPanel::OnEnable() {
    _achievementItems.clear();
    if (BackendManager* backend = BackendManager::instance()) {
        const std::vector<Achievement>& definitions = backend->achievements.achievementAssets();
        const auto& progress = backend->achievements.achievementsData();
        // Without definitions or progress the item vector stays empty, which leads to the alert
        // below.
        if (!definitions.empty() && progress) {
            // Paired by position, as the records are stored in the definitions' order.
            const std::size_t n = std::min(definitions.size(), progress->achievements.size());
            // The shorter of the two lists sets the row count: ten definitions with eight records
            // give eight rows. The items are copies, so the rows don't depend on the backend's
            // vectors afterwards.
            for (std::size_t i = 0; i < n; ++i)
                _achievementItems.push_back(
                    AchievementItem{progress->achievements[i], definitions[i].completionReward,
                                    definitions[i].icon, definitions[i].achievementTitle});
        }
    }
    // Set after the vector is filled, because the binder reads its rows from there.
    _list->SetCount(_achievementItems.size());
    _list->SetVerticalNormalizedPosition(1);
    if (!_achievementItems.empty()) return;
    // The alert is answered later, when the window may already be destroyed; the handle turns that
    // case into a no-op.
    engine::Handle<UIAchievementsPanel> self(this);
    DialogBox::Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(LKeys::GETFRIENDLISTFAILED),
                    Game::GetLocTxt(LKeys::OK), [self](bool, bool) {
                        if (self) self->CloseWindow();
                    });
}

// ---------------------------------------------------------------------------------------------
// The banner

void UIAchievementsNotification::Deserialize(engine::Fields& fields) {
    engine::Behaviour::Deserialize(fields);
    // The member's current value is passed as the fallback for the layout field.
    _hideDelay = fields.Get("hideDelay", _hideDelay);
    _hideYPosition = fields.Get("hideYPosition", _hideYPosition);
}

void UIAchievementsNotification::Awake() {
    _achievementsRoot = &RequireNode("Root");
    _achievementsNameLabel = &Require<engine::Label>("Root/Name");
    _icon = &Require<engine::Image>("Root/Icon");
    // The flash is optional: it is looked up without being required, and its uses check for null.
    _flash = FindNode("Root/Flash");
    // Puts the banner at its hidden height at once, so that it is out of place until the first
    // slide moves it.
    _achievementsRoot->rect().anchoredPosition = {0, _hideYPosition};
}

void UIAchievementsNotification::OnEnable() {
    _completed = AchievementsHandler::onAchievementComplete().Subscribe(
        [this](const Achievement& achievement) { OnAchievementCompleteEvent(achievement); });
}

void UIAchievementsNotification::OnDisable() {
    _completed.Reset();
}

// The tween runs from 0 to 1 and the height is computed from it, so the bounce applies in both
// directions. With the delay of 0.2 and the run of 1.0 seconds, done comes about 1.2 seconds after
// the call.
void UIAchievementsNotification::Slide(float from, float to, std::function<void()> done) {
    engine::Handle<engine::Node> root(_achievementsRoot);
    engine::TweenSettings settings;
    settings.delay = kSlideDelay;
    settings.onComplete = std::move(done);
    app()->tweens().TweenFloat(
        this, 0.0f, 1.0f, kSlideSeconds,
        [root, from, to](float t) {
            if (engine::Node* r = root.get())
                r->rect().anchoredPosition = {0, from + (to - from) * OutBounce(t)};
        },
        settings);
}

void UIAchievementsNotification::OnAchievementCompleteEvent(const Achievement& achievement) {
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::LevelWin, 1.0f);
    engine::Handle<engine::Node> flash(_flash);
    // Switched off first, so that a flash left on by an earlier banner lights up anew on landing.
    if (_flash) _flash->SetActive(false);
    Slide(_hideYPosition, 0, [flash] {
        // The flash is a short glow over the banner once it has landed.
        if (engine::Node* f = flash.get()) f->SetActive(true);
    });
    _achievementsNameLabel->SetText(achievement.achievementTitle);
    _icon->SetSprite(achievement.icon);
    // A second achievement during the wait restarts it; otherwise the first one's timer would hide
    // the new banner early. The wait counts from the event, not from the landing: of the default 3
    // seconds about 1.2 go to the slide in.
    CancelInvoke("HideAchievementsPanel");
    InvokeDelayed("HideAchievementsPanel", _hideDelay, [this] { HideAchievementsPanel(); });
}

void UIAchievementsNotification::HideAchievementsPanel() {
    engine::Handle<engine::Node> flash(_flash);
    // The flash goes off only once the slide is over, so it leaves together with the banner.
    Slide(0, _hideYPosition, [flash] {
        if (engine::Node* f = flash.get()) f->SetActive(false);
    });
}

}  // namespace varn
