// One device with the match scene loaded, for the match engine's single-device tests: the boot
// scene's managers, then "GameScene" with "GameSceneHUD" on top, on a simulated clock, and
// helpers that read and tap the widgets a player would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/SilentAudio.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/platform/Localization.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "src/match/AnswersHandler.h"
#include "src/match/ProfileHandler.h"
#include "src/match/VarnGameManager.h"
#include "src/player/Game.h"
#include "src/ui/framework/Dialog.h"
#include "src/ui/framework/DialogBox.h"
#include "src/util/ExtensionUtils.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn::testing {

class MatchDevice {
  public:
    // `language`, when given, is the game's language before the match scene loads, as the menu
    // leaves it.
    explicit MatchDevice(PlayModes mode, std::uint32_t seed = 7, std::string_view language = {}) {
        ExtensionUtils::SeedRng(seed);
        device.Boot();
        if (!language.empty() && !device.app.localization().SetLanguage(language).ok())
            ADD_FAILURE() << "no language " << language;
        {
            engine::ScopedCurrentApp current(device.app);
            Game::SetGameMode(mode);
        }
        device.app.scenes().LoadScene("GameScene");
        device.app.scenes().LoadScene("GameSceneHUD", engine::LoadMode::Additive);
        device.Step();
        engine::Node* holder = device.app.scenes().FindInScenes("VarnGame");
        manager = holder ? holder->GetComponent<VarnGameManager>() : nullptr;
        if (!manager) ADD_FAILURE() << "the match scene has no VarnGameManager";
    }

    VarnGameManager& gm() const { return *manager; }

    void Step(double dt = 1.0 / 60) { device.Step(dt); }
    void RunFor(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60) Step();
    }
    // Steps until the condition holds; false when `seconds` of game time pass first.
    bool RunUntil(const std::function<bool()>& condition, double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            if (condition()) return true;
            Step();
        }
        return condition();
    }

    engine::Node& Node(std::string_view path) const {
        engine::Node* node = device.app.scenes().FindInScenes(path);
        if (!node) throw std::runtime_error("no node " + std::string(path));
        return *node;
    }
    bool Shown(std::string_view path) const { return Node(path).activeInHierarchy(); }
    std::string Text(std::string_view path) const {
        const engine::Label* label = Node(path).GetComponent<engine::Label>();
        if (!label) throw std::runtime_error("no label at " + std::string(path));
        return label->text();
    }
    std::string Tip() const { return Text("Canvas/GameScreen/Tip/TipText"); }
    // A tap through the engine's hit path, as a player's finger: true when something took it.
    bool Tap(std::string_view path) {
        engine::ScopedCurrentApp current(device.app);
        return device.app.input().TapNode(Node(path)) != nullptr;
    }
    bool Tap(engine::Node& node) {
        engine::ScopedCurrentApp current(device.app);
        return device.app.input().TapNode(node) != nullptr;
    }
    // Runs operations of the engine as the networking layer does: inside the App.
    void Call(const std::function<void(VarnGameManager&)>& action) {
        engine::ScopedCurrentApp current(device.app);
        action(*manager);
    }

    // Starts a match on this device with no room behind it, as the networking layer would after
    // seating: `seats` seats, this device on `localSeat`, the computer on the seats in `ai`,
    // and decks of numbered cards ("Q0", "Q1", ... and "A0", "A1", ...) as the first Czar's
    // device would have shared them. Nothing is sent anywhere; the test delivers the messages.
    void StartWithoutNetwork(int seats, int localSeat, std::vector<int> ai = {}, int questions = 40,
                             int answers = 1200) {
        Call([&](VarnGameManager& gm) {
            // An online mode has begun to seek a room at load; that request is given up, or its
            // probe's answer would end in a connection alert over the match under test.
            if (gm.Network.attached()) gm.Network->StopMatchmaking();
            gm.Network = nullptr;
            gm.NumberOfPlayers = seats;
            gm.MyLocalTurn = localSeat;
            for (int seat = 0; seat < seats; ++seat) {
                gm.SetProfileDetails(seat, "Seat" + std::to_string(seat), seat,
                                     "backend-" + std::to_string(seat));
                gm.Players[static_cast<std::size_t>(seat)].IsReadyForMatch = true;
            }
            for (int seat : ai) gm.Players[static_cast<std::size_t>(seat)].IsAI = true;
            gm.OnMatchStart();
            std::string q, a;
            for (int i = 0; i < questions; ++i) q += (i ? "@Q" : "Q") + std::to_string(i);
            for (int i = 0; i < answers; ++i) a += (i ? "@A" : "A") + std::to_string(i);
            gm.GenerateQuestions(q);
            gm.AnswersShared(a);
            gm.GenerateAnswerCards();
        });
    }

    // The dialog on screen as "TITLE: body" (the title is shown upper-cased), or "" when none.
    std::string DialogShown() {
        engine::ScopedCurrentApp current(device.app);
        Dialog* dialog = DialogBox::dialog();
        if (!dialog || !DialogBox::showingDialog()) return {};
        return dialog->title().text() + ": " + dialog->body().text();
    }
    void CloseDialog() {
        engine::ScopedCurrentApp current(device.app);
        DialogBox::ForceCloseDialogWithCancelCallback();
    }
    // The sound effects played so far, by name, and forgetting them.
    std::vector<std::string> Sounds() {
        std::vector<std::string> names;
        if (auto* audio = dynamic_cast<engine::SilentAudio*>(&device.app.audio()))
            for (const auto& play : audio->plays())
                if (play.kind == engine::SilentPlay::Kind::OneShot) names.push_back(play.clip);
        return names;
    }
    void ClearSounds() {
        if (auto* audio = dynamic_cast<engine::SilentAudio*>(&device.app.audio())) audio->ClearPlays();
    }

    std::vector<std::string> HandTexts() const {
        std::vector<std::string> texts;
        for (AnswersHandler* card : manager->HandCards()) texts.push_back(card->GetAnswer());
        return texts;
    }

    GameTestDevice device;
    VarnGameManager* manager = nullptr;
};

}  // namespace varn::testing
