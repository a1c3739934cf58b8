/*
 * Ties the match engine to its scene and to the app around it. Awake binds the controls, Start
 * settles which room link is used and resets the screens, Update drives the phase timer, and
 * OnDestroy undoes the binding and ends voice chat. The remaining helpers give the parts random
 * draws, sounds, dialogs and the way out to the menu. Dialog answers arrive later through
 * callbacks, which check that the manager still exists before acting.
 */
#include "src/match/VarnGameManager.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/platform/Localization.h"
#include "src/match/AnswersHandler.h"
#include "src/match/FakeMultiplayerHandler.h"
#include "src/match/GameSceneUIController.h"
#include "src/match/NewRoundHandler.h"
#include "src/match/ProfileHandler.h"
#include "src/match/SoundManager.h"
#include "src/match/UIGameOverPanel.h"
#include "src/player/Game.h"
#include "src/player/GameManager.h"
#include "src/player/Notices.h"
#include "src/util/ExtensionUtils.h"

namespace varn {

// The match scene's behaviours are registered here, in the object file that every user of the
// match links, so that none of them is dropped by the linker.
VARN_REGISTER_BEHAVIOUR(VarnGameManager);
VARN_REGISTER_BEHAVIOUR(ProfileHandler);
VARN_REGISTER_BEHAVIOUR(AnswersHandler);
VARN_REGISTER_BEHAVIOUR(NewRoundHandler);
VARN_REGISTER_BEHAVIOUR(FakeMultiplayerHandler);
VARN_REGISTER_BEHAVIOUR(UIGameOverPanel);

std::string VarnGameManager::Text(LKeys key, std::initializer_list<std::string_view> values) const {
    return Game::FillLocTxt(app()->localization().Get(LKeyName(key)), values);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

void VarnGameManager::Deserialize(engine::Fields& fields) {
    // TimerEachRound is a reference into Match, so the layout value lands directly in the model; a
    // missing field keeps the value already there.
    TimerEachRound = fields.Get<int>("TimerEachRound", TimerEachRound);
    if (TimerEachRound <= 0) fields.Fail("TimerEachRound", "must be a positive number of seconds");
    HalfScale = fields.Get("HalfScale", HalfScale);
    MicOnSprite = fields.Get<std::string>("MicOnSprite", MicOnSprite);
    MicOffSprite = fields.Get<std::string>("MicOffSprite", MicOffSprite);
}

void VarnGameManager::Awake() {
    _wiring.Bind();
}

void VarnGameManager::Start() {
    // A link that has already attached itself is kept. Otherwise the first one found in scene
    // order is taken, and if there is none, Network stays as it was.
    if (!Network.attached()) {
        for (engine::Scene* scene : app()->scenes().scenes()) {
            if (auto* found = scene->root().GetComponentInChildren<MatchLink>(true)) {
                Network = found;
                break;
            }
        }
    }
    ResetScreens();
}

void VarnGameManager::Update() {
    // Pausing only withholds the elapsed time: Timer and EnableTimer keep their values, so the
    // phase resumes where it stopped.
    if (EnableTimer && !MatchPaused) HandleTimer(static_cast<float>(app()->time().deltaTime()));
}

void VarnGameManager::OnDestroy() {
    _wiring.Unbind();
    // Leaving the match scene leaves its voice channel too (the tiles are going with it).
    _social.StopVoiceChat(false);
}

// ---------------------------------------------------------------------------------------------
// What the parts share

void VarnGameManager::SetActive(engine::Node* node, bool active) {
    if (node) node->SetActive(active);
}

bool VarnGameManager::IsMaster() const {
    return Network->IsMasterClient();
}

// The distribution excludes its upper bound, so that bound is moved one float step above `to`, and
// min() brings a draw beyond it back. RandomRange(2, 2) therefore still has a non-empty range and
// returns 2. `from` must not exceed `to`.
float VarnGameManager::RandomRange(float from, float to) {
    // Both ends possible, as the computer players' waits are specified.
    std::uniform_real_distribution<float> draw(from, std::nextafter(to, to + 1.0f));
    return std::min(draw(ExtensionUtils::Rng()), to);
}

// A count of 4 yields 0 to 3. An empty list yields -1, which callers must check before indexing.
int VarnGameManager::RandomIndex(int count) {
    if (count <= 0) return -1;
    std::uniform_int_distribution<int> draw(0, count - 1);
    return draw(ExtensionUtils::Rng());
}

// ---------------------------------------------------------------------------------------------
// The app outside this scene

void VarnGameManager::PlayTap() {
    // Without a SoundManager the sound is skipped, so the match flow never depends on audio being
    // present.
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::Tap, 1.0f);
}

void VarnGameManager::PlayButtonTap() {
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::ButtonTap, 1.0f);
}

void VarnGameManager::PlayWin() {
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::Win, 1.0f);
}

void VarnGameManager::ShowAlert(const std::string& title, const std::string& text, bool leaveOnClose) {
    engine::Log::Info("Dialog " + title + ": " + text);
    // The callback holds a handle instead of a bare `this`, because the dialog can be closed after
    // the match scene has gone; leaving is then skipped.
    engine::Handle<VarnGameManager> self(this);
    Notices::Alert({title, text, "Ok", "", [self, leaveOnClose](bool, bool) {
                        if (leaveOnClose && self) self->LeaveForMainMenu();
                    }});
}

// onYes runs only on a yes while this manager still exists, so it may use the manager and the
// parts it owns. A no does nothing, and an empty onYes is allowed.
void VarnGameManager::ShowYesNo(const std::string& title, const std::string& text,
                                std::function<void()> onYes) {
    engine::Log::Info("Dialog " + title + ": " + text);
    engine::Handle<VarnGameManager> self(this);
    Notices::Alert({title, text, "Yes", "No", [self, onYes = std::move(onYes)](bool yes, bool) {
                        if (yes && self && onYes) onYes();
                    }});
}

void VarnGameManager::ShowToast(const std::string& text) {
    engine::Log::Info("Toast " + text);
    Notices::Toast(text, 2.0);
}

void VarnGameManager::LeaveForMainMenu() {
    // Both the GameManager and its scene controller are needed for the menu route. When they
    // exist, the controller takes over the exit and the early return keeps the Disconnect below
    // from running here.
    if (GameManager* manager = GameManager::instance())
        if (auto controller = manager->gameSceneUIController) {
            controller->ContinueToMainMenu();
            return;
        }
    // Without the in-game controller (a headless run) there is no menu to return to; the
    // match connection is still closed so the room sees the player go.
    engine::Log::Info("Leaving the match");
    Network->Disconnect();
}

}  // namespace varn
