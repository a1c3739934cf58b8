/*
 * Enabling the node refills Timer, and each frame then spends it, updates the label and the match
 * engine's own countdown, and asks for the next round once when it runs out.
 */
#include "src/match/NewRoundHandler.h"

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/platform/Localization.h"
#include "engine/ui/Label.h"
#include "src/match/VarnGameManager.h"
#include "src/player/Game.h"

namespace varn {

void NewRoundHandler::Deserialize(engine::Fields& fields) {
    _countdownSeconds = fields.Get<float>("Timer", _countdownSeconds);
    if (_countdownSeconds < 0) fields.Fail("Timer", "must not be negative");
}

void NewRoundHandler::Awake() {
    TimerLabel = &Require<engine::Label>("TimerLabel");
    // A VarnGame already set is kept; otherwise the search widens one ancestor at a time, so the
    // nearest engine wins.
    if (!VarnGame) {
        for (engine::Node* n = &node(); n && !VarnGame; n = n->parent())
            if (auto* found = n->GetComponentInChildren<VarnGameManager>(true)) VarnGame = found;
    }
}

void NewRoundHandler::OnEnable() {
    OnNewRound();
}

void NewRoundHandler::OnDisable() {
    EnableTimer = false;
}

void NewRoundHandler::OnNewRound() {
    Timer = _countdownSeconds;
    EnableTimer = true;
}

void NewRoundHandler::Update() {
    if (!EnableTimer) return;
    Timer -= static_cast<float>(app()->time().deltaTime());
    // The cast drops the fraction: 9.98 shows 9, and a last step to -0.01 shows 0.
    const int secondsLeft = static_cast<int>(Timer);
    TimerLabel->SetText(Game::FillLocTxt(app()->localization().Get(LKeyName(LKeys::SECONDSLEFT)),
                                         {std::to_string(secondsLeft)}));
    if (VarnGame) VarnGame->ShowCountDownTimer(secondsLeft);
    if (Timer <= 0) {
        // Cleared before the call, so a countdown restarted from inside it is not switched off
        // again.
        EnableTimer = false;
        if (VarnGame) VarnGame->OnStartNewRound();
    }
}

}  // namespace varn
