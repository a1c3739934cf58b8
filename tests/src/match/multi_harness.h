// A table of devices for the multi-device match tests: several Apps in one process on one
// simulated clock, all talking through one in-process room service, each with the boot scene's
// managers and the match scene loaded. Each device can play by itself (tapping the widgets a
// person would, after a short seeded think time) or be left alone so that a test decides what
// it does. Faults: going to the background, losing the connection (the link goes and the
// device has no network), leaving.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/platform/DeviceServices.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "loopback/InProcessRoomService.h"
#include "src/match/AnswersHandler.h"
#include "src/match/ProfileHandler.h"
#include "src/match/VarnGameManager.h"
#include "src/net/match/VarnNetworkManager.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/Game.h"
#include "src/player/Notices.h"
#include "src/player/PlayerProfile.h"
#include "src/util/ExtensionUtils.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn::testing::multi {

constexpr double kFrame = 1.0 / 60.0;

struct Device {
    // `prepare` runs on the booted App before the match scene loads (a backend login, say).
    Device(std::shared_ptr<varn::SimulatedClock> clock, realtime::InProcessRoomService& service,
           PlayModes mode, const std::string& name, std::uint32_t seed,
           const std::function<void(Device&)>& prepare = {})
        : device(std::move(clock)), random(seed) {
        RoomServiceManager::Link link;
        link.kind = RoomServiceManager::Link::Kind::Shared;
        link.shared = &service;
        app().Slot<RoomServiceManager::Link>() = link;
        device.Boot();
        {
            engine::ScopedCurrentApp current(app());
            Game::SetGameMode(mode);
            Game::SetUIState(UIScreens::GameplayScreen);
            PlayerProfile::SetPlayerName(name);
        }
        if (prepare) prepare(*this);
        app().scenes().LoadScene("GameScene");
        app().scenes().LoadScene("GameSceneHUD", engine::LoadMode::Additive);
        device.Step();
        for (engine::Scene* scene : app().scenes().scenes()) {
            if (!game) game = scene->root().GetComponentInChildren<VarnGameManager>(true);
            if (!net) net = scene->root().GetComponentInChildren<VarnNetworkManager>(true);
        }
        rooms = RoomServiceManager::instance(app());
        if (!game || !net || !rooms) {
            ADD_FAILURE() << "the match scene lacks its managers";
            return;
        }
        // The menu is not under test: leaving the match is recorded instead of loading it.
        rooms->ui().continueToMainMenu = [this] { ++toMainMenu; };
        engine::ScopedCurrentApp current(app());
        _toasts = Notices::onToastEvent().Subscribe(
            [this](const std::string& text, double) { toasts.push_back(text); });
    }

    engine::App& app() { return device.app; }
    VarnGameManager& gm() { return *game; }
    bool Shown(const engine::Node* node) const { return node && node->activeInHierarchy(); }

    // A tap through the hit path; a card scrolled out of view is tapped as if scrolled to.
    bool Tap(engine::Node* node) {
        if (!node || !Shown(node)) return false;
        engine::ScopedCurrentApp current(app());
        engine::Node* hit = app().input().TapNode(*node);
        if (hit == node || (hit && hit->IsChildOf(*node))) return true;
        if (auto* button = node->GetComponent<engine::Button>(); button && button->interactable()) {
            button->onClick.Raise();
            return true;
        }
        return false;
    }
    void Call(const std::function<void()>& action) {
        engine::ScopedCurrentApp current(app());
        action();
    }

    // The local player's part of the current phase, as a person would play it.
    void PlayTurn() {
        VarnGameManager& g = *game;
        if (!Shown(g.GameScreen) || Shown(g.ReconnectingScreen)) return;
        if (Shown(g.AnswerConfirmScreen)) {
            Tap(g.AnswerConfirmScreen->Find("SubmitButton"));
            return;
        }
        auto pick = [this](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
        };
        switch (g.CurrentGameState) {
            case GameState::HostHasToPickAQuestion:
                if (g.IsHost() && Shown(g.QuestionBank))
                    Tap(g.QuestionBank);
                else if (g.IsHost() && Shown(g.QuestionCardOptions))
                    Tap(g.QuestionCardOptions->Find("SendButton"));
                return;
            case GameState::PlayersYetToSubmitAnswers:
                if (!g.IsHost() && !g.HandCards().empty())
                    Tap(&g.HandCards()[pick(g.HandCards().size())]->node());
                return;
            case GameState::HostHasToDecideWinner:
                if (g.IsHost() && !g.AnsweredCards().empty())
                    Tap(&g.AnsweredCards()[pick(g.AnsweredCards().size())]->node());
                return;
            default:
                return;
        }
    }

    // Acts after a think time once something is to be done.
    void Autoplay(double now) {
        if (everyFrame) everyFrame(now);
        if (!autoplay || app().inBackground()) return;
        const auto key = std::make_pair(game->RoundNumber, static_cast<int>(game->CurrentGameState));
        if (key != _thinkingAbout) {
            _thinkingAbout = key;
            _actAt = now + std::uniform_real_distribution<double>(0.5, 3.0)(random);
        }
        if (now >= _actAt) {
            PlayTurn();
            _actAt = now + 0.5;  // the confirm tap follows
        }
    }

    // The link goes and stays down: the device has no network until Reconnect().
    void LoseConnection() {
        Call([this] {
            app().device().SetReachabilityOverride(engine::NetworkReachability::NotReachable);
            rooms->client().Disconnect();
        });
    }
    void NetworkBack() {
        Call([this] { app().device().SetReachabilityOverride(std::nullopt); });
    }
    void Background(bool inBackground) { app().SetInBackground(inBackground); }

    std::vector<int> Scores() const {
        std::vector<int> out;
        for (int s = 0; s < game->NumberOfPlayers; ++s)
            out.push_back(game->Players[static_cast<std::size_t>(s)].Score);
        return out;
    }

    GameTestDevice device;
    std::mt19937 random;
    VarnGameManager* game = nullptr;
    VarnNetworkManager* net = nullptr;
    RoomServiceManager* rooms = nullptr;
    bool autoplay = true;
    // What a test has the device's person do each frame besides playing (answer a dialog, talk).
    std::function<void(double now)> everyFrame;
    bool present = true;              // false once it left: no more frames
    int toMainMenu = 0;               // times the match sent the player back to the menu
    std::vector<std::string> toasts;  // every toast shown, in order

  private:
    engine::Subscription _toasts;
    std::pair<int, int> _thinkingAbout{-1, -1};
    double _actAt = 0;
};

class MatchTable {
  public:
    // The devices reach the service as they reach the daemon: a master first, then the game
    // server (one of three) that holds their room.
    explicit MatchTable(std::uint32_t seed = 11, realtime::LinkConditions conditions = {},
                        int gameServers = 3)
        : clock(std::make_shared<varn::SimulatedClock>()),
          service(
              rooms::RoomsConfig{},
              [c = clock] { return static_cast<std::int64_t>(c->Now() * 1000.0 + 0.5); }, conditions, {},
              gameServers),
          _seed(seed) {
        ExtensionUtils::SeedRng(seed);
    }

    Device& Add(PlayModes mode, const std::string& name, const std::function<void(Device&)>& prepare = {}) {
        devices.push_back(std::make_unique<Device>(
            clock, service, mode, name, _seed + static_cast<std::uint32_t>(devices.size()) * 7919u, prepare));
        return *devices.back();
    }

    // One frame of every device that is present and not in the background.
    void Step() {
        clock->Advance(kFrame);
        now += kFrame;
        for (auto& d : devices) {
            if (!d->present) continue;
            if (!d->app().inBackground()) d->app().RunFrame();
            d->Autoplay(now);
        }
        if (std::none_of(devices.begin(), devices.end(),
                         [](const auto& d) { return d->present && !d->app().inBackground(); }))
            service.Pump();
    }
    void RunFor(double seconds) {
        for (double t = 0; t < seconds; t += kFrame) Step();
    }
    bool RunUntil(const std::function<bool()>& condition, double seconds) {
        for (double t = 0; t < seconds; t += kFrame) {
            if (condition()) return true;
            Step();
        }
        return condition();
    }

    // The private-room flow by taps: the first device creates a room of `seats`, the others
    // join it with the code it shows.
    void SeatPrivateRoom(int seats) {
        Device& host = *devices.front();
        host.Tap(host.gm().CreateOrJoinScreen->Find("CreateButton"));
        host.Call([&] { host.gm().NoOfPlayersSlider->SetValue(static_cast<float>(seats)); });
        host.Tap(host.gm().SetupScreen->Find("PlayButton"));
        ASSERT_TRUE(RunUntil([&] { return host.rooms->inRoom(); }, 10)) << "the room was not created";
        const std::string code = host.gm().RoomCode;
        ASSERT_EQ(host.rooms->roomCode(), code) << "the code on screen must be the room's name";
        for (std::size_t i = 1; i < devices.size(); ++i) {
            Device& d = *devices[i];
            d.Tap(d.gm().CreateOrJoinScreen->Find("JoinButton"));
            d.Call([&] { d.gm().RoomCodeInputField->SetText(code); });
            d.Tap(d.gm().JoinRoomScreen->Find("JoinButton"));
            ASSERT_TRUE(RunUntil([&] { return d.rooms->inRoom(); }, 10)) << "device " << i << " did not join";
        }
    }

    bool AllOnGameScreen() {
        return std::all_of(devices.begin(), devices.end(),
                           [](const auto& d) { return !d->present || d->Shown(d->gm().GameScreen); });
    }
    bool AllOnResultScreen() {
        return std::all_of(devices.begin(), devices.end(),
                           [](const auto& d) { return !d->present || d->Shown(d->gm().ResultScreen); });
    }

    // Every device still at the table holds the same scores, round and decks.
    void ExpectAgreement() {
        const Device* first = nullptr;
        for (const auto& d : devices) {
            if (!d->present) continue;
            if (!first) {
                first = d.get();
                continue;
            }
            SCOPED_TRACE("device " + d->gm().Players[static_cast<std::size_t>(d->gm().MyLocalTurn)].Name);
            EXPECT_EQ(d->Scores(), first->Scores());
            EXPECT_EQ(d->game->RoundNumber, first->game->RoundNumber);
            EXPECT_EQ(d->game->Questions.size(), first->game->Questions.size());
            EXPECT_EQ(d->game->Answers.size(), first->game->Answers.size());
        }
    }

    std::shared_ptr<varn::SimulatedClock> clock;
    realtime::InProcessRoomService service;
    std::vector<std::unique_ptr<Device>> devices;
    double now = 0;

  private:
    std::uint32_t _seed;
};

}  // namespace varn::testing::multi
