// A match device seen from the in-game controller: the match scene and its HUD on a simulated
// clock, with what the controller reaches outside the scene (the main menu scene loads, the
// advert, push and room chat platforms) recorded as a player or a peer would see it.
#pragma once

#include <string>
#include <vector>

#include "src/backend/BackendManager.h"
#include "src/match/GameSceneUIController.h"
#include "src/player/GameManager.h"
#include "src/ui/framework/UIButton.h"
#include "tests/src/match/engine_match_support.h"

namespace varn::testing {

struct PushSent {
    std::string pushID, text, data;
};

class HudDevice : public MatchDevice {
  public:
    explicit HudDevice(PlayModes mode = PlayModes::Offline, std::string_view language = {})
        : MatchDevice(mode, 7, language) {
        _loads = device.app.scenes().onSceneLoaded.Subscribe([this](const std::string& name) {
            if (name != "IntroScene") return;
            ++mainMenuLoads;
            engine::ScopedCurrentApp current(device.app);
            const GameGlobals& globals = Game::globals();
            invitationAtMenuLoad = globals.isInvitationMode ? globals.invitedRoomCode : "";
            joiningNewGameAtMenuLoad = globals.onJoiningNewGame;
        });
        auto& services = GameSceneUIController::externalServices(device.app);
        services.postPush = [this](const std::string& id, const std::string& text, const std::string& data) {
            pushes.push_back({id, text, data});
        };
        services.sendMessageToRoomChat = [this](const std::string& text) { roomChat.push_back(text); };
    }

    GameSceneUIController& ui() {
        engine::ScopedCurrentApp current(device.app);
        GameSceneUIController* controller = GameManager::instance()->gameSceneUIController.get();
        if (!controller) throw std::runtime_error("no in-game controller registered");
        return *controller;
    }
    void Do(const std::function<void(GameSceneUIController&)>& action) {
        engine::ScopedCurrentApp current(device.app);
        action(ui());
    }
    void Back() {
        device.app.input().BackKey();
        Step();
    }
    // Long enough for any screen or window transition and a dialog's fade.
    void Settle() { RunFor(0.8); }
    void AnswerDialog(bool yes) {
        Dialog* dialog = nullptr;
        {
            engine::ScopedCurrentApp current(device.app);
            dialog = DialogBox::dialog();
        }
        ASSERT_NE(dialog, nullptr);
        Tap(yes ? dialog->yesButton().node() : dialog->noButton().node());
        Settle();
    }
    bool LoadingShown() {
        engine::ScopedCurrentApp current(device.app);
        return DialogBox::showingLoadingScreen();
    }
    UIScreens Screen() {
        engine::ScopedCurrentApp current(device.app);
        return Game::uiScreen();
    }

    int mainMenuLoads = 0;
    // The invitation hand-over as the main menu found it when it was loaded.
    std::string invitationAtMenuLoad;
    bool joiningNewGameAtMenuLoad = false;
    std::vector<PushSent> pushes;
    std::vector<std::string> roomChat;

  private:
    engine::Subscription _loads;
};

}  // namespace varn::testing
