/*
 * Drives one engine App through a match on a simulated clock, frame by frame. Run turns wall time
 * into game time and hands it to Step, which starts the match on its first call, applies due
 * faults, runs a frame and then checks the rejoin, acts and prints. Timers are compared with _now,
 * the game time stepped so far. Act asks NextMatchMove what to do and carries it out after a drawn
 * delay. Every way out goes through Finish, which prints the result line and leaves the room.
 */
#include "apps/varn-bot/BotPlayer.h"

#include "apps/varn-bot/BotScreenshots.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/SimulatedClock.h"
#include "engine/app/App.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/DeviceServices.h"
#include "engine/platform/Localization.h"
#include "engine/ui/Label.h"
#include "src/match/AnswersHandler.h"
#include "src/match/VarnGameManager.h"
#include "src/net/match/VarnNetworkManager.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/PlayerProfile.h"
#include "src/util/ExtensionUtils.h"
#include "src/util/ServiceAddress.h"

namespace varn::bot {

namespace {

// The one time step for the App's fixed delta, the simulated clock and _now. They must stay equal,
// or the bot's timers drift away from the game's.
constexpr double kFrame = 1.0 / 60.0;

// Shared by the whole process and never cleared, so once it is set a later Run would stop at its
// first tick too.
std::atomic<bool> g_stopRequested{false};

// Searched for at each use instead of being kept, so no pointer outlives its scene. It answers
// null while no loaded scene holds a game, and callers have to allow for that.
VarnGameManager* FindGame(engine::App& app) {
    for (engine::Scene* scene : app.scenes().scenes())
        if (auto* game = scene->root().GetComponentInChildren<VarnGameManager>(true)) return game;
    return nullptr;
}

VarnNetworkManager* FindNetwork(engine::App& app) {
    for (engine::Scene* scene : app.scenes().scenes())
        if (auto* net = scene->root().GetComponentInChildren<VarnNetworkManager>(true)) return net;
    return nullptr;
}

}  // namespace

// Only builds the device; the match is set up by Start on the first Step. _random reads the seed
// from _options, which is declared before it and so already filled. The folder name joins process
// id and seed, so bots in separate processes running at the same time don't share data.
BotPlayer::BotPlayer(BotOptions options, std::ostream& out, std::ostream& log)
    : _options(std::move(options)), _out(out), _log(log), _random(_options.seed) {
    _dataDir = std::filesystem::temp_directory_path() /
               ("varn-bot-" + std::to_string(::getpid()) + "-" + std::to_string(_options.seed));
    std::filesystem::create_directories(_dataDir);
    _clock = std::make_shared<varn::SimulatedClock>();
    engine::AppOptions appOptions;
    appOptions.dataDir = _dataDir;
    appOptions.clock = _clock;
    appOptions.fixedDeltaTime = kFrame;
    _app = std::make_unique<engine::App>(appOptions);
}

// The renderer goes first, then the App, and only then the folder the App was given for its data.
// remove_all takes an error_code because a destructor must not throw.
BotPlayer::~BotPlayer() {
    _shots.reset();
    _app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(_dataDir, ignored);
}

// Draws from the same generator that TakeMatchMove is given, so one more or one fewer draw changes
// the later choices and delays of a seeded run.
double BotPlayer::Think(double low, double high) {
    std::uniform_real_distribution<double> draw(low, high);
    return draw(_random);
}

bool BotPlayer::screenshotsFailed() const {
    return _shots && _shots->failed();
}

bool BotPlayer::Shown(const engine::Node* node) const {
    return node && node->activeInHierarchy();
}

// Sets mode, room link and player first and loads the match scene last, so they are in place when
// it comes up. _started is set before anything can fail: a failed start is not tried again, and
// its Finish(false) keeps the loop in Step from running.
void BotPlayer::Start() {
    engine::ScopedCurrentApp current(*_app);
    _started = true;
    if (!_options.screenshotsDir.empty()) {
        auto shots = BotScreenshots::Open(_options.screenshotsDir, _log);
        if (!shots) {
            _log << "varn-bot: --screenshots: " << shots.error().message << "\n";
            Finish(false);
            return;
        }
        _shots = std::move(shots).value();
    }
    if (!_options.language.empty()) {
        if (auto set = _app->localization().SetLanguage(_options.language); !set.ok()) {
            _log << "varn-bot: --language: " << set.error().message << "\n";
            Finish(false);
            return;
        }
    }
    // The game's generator gets the same seed as the bot's own _random, but the two are drawn from
    // separately.
    ExtensionUtils::SeedRng(_options.seed);
    Game::SetGameMode(_options.mode);
    Game::SetUIState(UIScreens::GameplayScreen);
    RoomServiceManager::Link link;
    if (_options.mode == PlayModes::Offline) {
        link.kind = RoomServiceManager::Link::Kind::Embedded;
    } else {
        link.kind = RoomServiceManager::Link::Kind::Network;
        // A server given on the command line is used as it is; without one, the address is looked
        // up from the game's data.
        if (!_options.serverHost.empty()) {
            link.host = _options.serverHost;
            link.port = _options.serverPort;
        } else {
            const GameData& data = GameSkinData::gameSkin().currentGameData();
            // The bot keeps its own data in a temporary folder; the local daemon's ports are
            // where the game's device data folder is.
            auto deviceDir = engine::DataDir::Resolve(_app->options().productName);
            auto address = ServiceAddressLookup::Resolve(
                data.serviceHost, data.roomsPort, ServiceAddressLookup::kRoomsPortName,
                ServiceAddressLookup::LocalDaemonPortsFile(deviceDir ? deviceDir.value() : _app->dataDir()));
            if (!address) {
                _log << "varn-bot: " << address.error().message << "\n";
                Finish(false);
                return;
            }
            link.host = address.value().host;
            link.port = address.value().port;
        }
    }
    _app->Slot<RoomServiceManager::Link>() = link;
    PlayerProfile::SetPlayerName(_options.name);
    const auto& avatars = GameSkinData::gameSkin().currentGameData().guestAvatars;
    // The seed picks the avatar: with 8 avatars, seed 10 gives index 2. The empty case is kept
    // apart because a remainder by zero is undefined.
    PlayerProfile::SetGuestAvatarIndex(avatars.empty() ? 0
                                                       : static_cast<int>(_options.seed % avatars.size()));
    _app->scenes().LoadScene(std::string(Game::GAMESCENENAME));
}

void BotPlayer::Step(double seconds) {
    if (!_started) Start();
    // Repeated subtraction of 1/60 can leave a tiny rest, and the 1e-9 margin keeps that rest from
    // costing an extra frame. A real part of a frame still runs a whole one, so callers should
    // pass multiples of kFrame.
    for (double left = seconds; left > 1e-9 && !_finished; left -= kFrame) {
        _clock->Advance(kFrame);
        _now += kFrame;
        // Comes before the background test because no frame runs in the background and only this
        // call can end that state. The clock and _now move on meanwhile.
        Faults();
        if (_finished) return;
        if (!_app->inBackground()) {
            // The game silences its debug lines as it starts; a trace keeps them.
            if (_options.debugLog && !_app->debugLogEnabled()) _app->SetDebugLogEnabled(true);
            _app->RunFrame();
            WatchRejoin();
            Act();
            Watch();
        }
        // Stands outside the background test, so time spent there counts towards the limit as
        // well.
        if (_now > _options.timeLimitSeconds) {
            _log << "varn-bot: no result after " << _options.timeLimitSeconds << " s\n";
            Finish(false);
        }
    }
}

// Does nothing but set the flag; the printing and the last frames of Finish are no work for a
// signal handler, so Run does them at its next tick.
void BotPlayer::RequestStop() {
    g_stopRequested.store(true);
}

// Wakes 60 times a second of wall time and runs as many game frames as the speed asks for. A
// picture that could not be written makes the exit status 1 even when the match reached its
// result.
int BotPlayer::Run() {
    using namespace std::chrono;
    auto next = steady_clock::now();
    const auto tick = duration_cast<steady_clock::duration>(duration<double>(kFrame));
    double owed = 0;
    while (!_finished) {
        if (g_stopRequested.load()) {
            _log << "varn-bot: stopped\n";
            Finish(false);
            break;
        }
        // Only whole frames are run and the rest is carried over. At speed 2.5 the first tick owes
        // 2.5 frames, runs 2 and keeps 0.5, so the next owes about 3; at 0.1 roughly every tenth
        // tick runs one.
        owed += kFrame * _options.speed;
        const double whole = static_cast<double>(static_cast<long long>(owed / kFrame)) * kFrame;
        owed -= whole;
        Step(whole);
        // Counted from the previous deadline, not from the present time, so a slow tick is made up
        // by shorter sleeps after it.
        next += tick;
        std::this_thread::sleep_until(next);
    }
    return _reachedResult && !screenshotsFailed() ? 0 : 1;
}

// Ends the faults that are over, then starts those that are due. Each starts once, guarded by its
// Done flag, and only while the game screen is up. The round test is >= so that a fault still
// comes if its exact round was never seen on that screen. A negative Until value means the fault
// isn't running.
void BotPlayer::Faults() {
    engine::ScopedCurrentApp current(*_app);
    if (_backgroundUntil >= 0 && _now >= _backgroundUntil) {
        _backgroundUntil = -1;
        _log << "varn-bot: back from the background\n";
        _app->SetInBackground(false);
    }
    if (_dropUntil >= 0 && _now >= _dropUntil) {
        _dropUntil = -1;
        // The starting point for the rejoin time that WatchRejoin measures.
        _networkBackAt = _now;
        _log << "varn-bot: network back\n";
        _app->device().SetReachabilityOverride(std::nullopt);
    }
    VarnGameManager* game = FindGame(*_app);
    if (!game || !Shown(game->GameScreen)) return;
    // RoundNumber counts from 0, the options from 1: --drop 1:30 is due while RoundNumber is 0.
    const int round = game->RoundNumber + 1;
    if (_options.background && !_backgroundDone && round >= _options.background->round) {
        _backgroundDone = true;
        _backgroundUntil = _now + _options.background->seconds;
        _log << "varn-bot: to the background in round " << round << "\n";
        _app->SetInBackground(true);
    }
    if (_options.drop && !_dropDone && round >= _options.drop->round) {
        _dropDone = true;
        _dropUntil = _now + _options.drop->seconds;
        _log << "varn-bot: connection dropped in round " << round << "\n";
        // The link goes and the device has no network until the drop ends, so the rejoin
        // attempts fail until then, as on a phone that lost its signal.
        _app->device().SetReachabilityOverride(engine::NetworkReachability::NotReachable);
        if (auto* rooms = RoomServiceManager::instance(*_app)) rooms->client().Disconnect();
        _rejoinOwed = true;
    }
    if (_options.leaveRound && !_leaveDone && round >= *_options.leaveRound) {
        _leaveDone = true;
        _log << "varn-bot: leaving in round " << round << "\n";
        if (auto* net = FindNetwork(*_app)) net->Disconnect();
        // Leaving counts as no result, so Run answers 1.
        Finish(false);
    }
}

// Makes at most one move a frame. A move is first noted with a due time and taken only if it is
// still the wanted one when that time comes; a different move starts a new delay, and None drops
// the pending one.
void BotPlayer::Act() {
    engine::ScopedCurrentApp current(*_app);
    VarnGameManager* game = FindGame(*_app);
    auto* rooms = RoomServiceManager::instance(*_app);
    if (!game || !rooms) return;

    // Kept in the bot because the result line can be asked for after the room has been left.
    if (rooms->inRoom()) _room = rooms->roomCode();
    if (_options.create && !_printedRoom && rooms->inRoom() && rooms->isMasterClient()) {
        _printedRoom = true;
        // std::endl flushes, so a program reading this output gets the code at once and can pass
        // it to other bots.
        _out << _room << std::endl;
    }
    if (_shots) _shots->Step(*_app, _now);
    if (Shown(game->ResultScreen)) {
        // The result screen's picture first, when one is asked for.
        if (!_shots || _shots->resultDone()) Finish(true);
        return;
    }

    // What a person would tap now, if anything.
    MatchPlan plan;
    plan.seats = _options.seats;
    plan.entry = _options.create ? RoomEntry::Create : RoomEntry::Join;
    plan.joinCode = _options.joinCode;
    const MatchMove move = NextMatchMove(*_app, plan);
    if (move == MatchMove::None) {
        _actAt = -1;
        _pending = MatchMove::None;
        return;
    }
    if (move != _pending) {
        _pending = move;
        // A card move first seen at 10.0 with a draw of 2.5 is made on the first frame at or after
        // 12.5. Other taps wait 0.3 to 1.2 seconds.
        _actAt = _now + (IsCardMove(move) ? Think(1.5, 6.0) : Think(0.3, 1.2));
        return;
    }
    if (_now < _actAt) return;
    // Cleared before the tap: if the same move is still wanted on the next frame, it gets a fresh
    // delay instead of being repeated every frame.
    _pending = MatchMove::None;
    _actAt = -1;

    if (move == MatchMove::Alert) {
        // The alert's words are logged while it is still open, before CloseAlert takes it away.
        _log << "varn-bot: alert \"" << rooms->openAlert()->title << "\": " << rooms->openAlert()->text
             << "\n";
        rooms->CloseAlert();
        // A result screen already up has returned above, so only one that appeared since then
        // keeps an alert from ending the match as failed.
        if (!Shown(game->ResultScreen)) Finish(false);
        return;
    }
    TakeMatchMove(*_app, move, plan, _random, TapPolicy::ClickWhenCovered);
}

// Measures from the network's return, not from the drop: back at 95.0 and playing at 98.5 gives
// 3.5 seconds. It waits while the drop still runs and clears _rejoinOwed once the bot is back, so
// each drop is reported once.
void BotPlayer::WatchRejoin() {
    if (!_rejoinOwed || _dropUntil >= 0) return;
    engine::ScopedCurrentApp current(*_app);
    VarnGameManager* game = FindGame(*_app);
    VarnNetworkManager* net = FindNetwork(*_app);
    auto* rooms = RoomServiceManager::instance(*_app);
    if (!game || !net || !rooms) return;
    // Back in play: in the room again, holding the match state, the reconnecting screen gone.
    if (rooms->inRoom() && !net->isRejoining && !net->IsRejoiningPhase && !Shown(game->ReconnectingScreen) &&
        (Shown(game->GameScreen) || Shown(game->ResultScreen))) {
        _rejoinOwed = false;
        _rejoinedAfter = _now - _networkBackAt;
        _log << "varn-bot: rejoined " << *_rejoinedAfter << " s after the network came back\n";
    }
}

void BotPlayer::Watch() {
    if (!_options.watch) return;
    engine::ScopedCurrentApp current(*_app);
    VarnGameManager* game = FindGame(*_app);
    if (!game) return;
    if (!_announced && Shown(game->GameScreen)) {
        _announced = true;
        _out << "Match of " << game->NumberOfPlayers << " seats:";
        for (int seat = 0; seat < game->NumberOfPlayers; ++seat) {
            const auto& p = game->Players[static_cast<std::size_t>(seat)];
            _out << (seat ? ", " : " ") << p.Name << (p.IsAI ? " (computer)" : "")
                 << (seat == game->MyLocalTurn ? " (this bot)" : "");
        }
        _out << "\n" << std::endl;
    }
    // The winner stays declared over many frames, and _watchedRound lets each round print once. It
    // starts at -1 so that round 0 is printed too.
    if (game->CurrentGameState != GameState::WinnerDeclared || game->RoundNumber == _watchedRound) return;
    _watchedRound = game->RoundNumber;
    auto name = [game](int seat) {
        if (seat < 0 || seat >= static_cast<int>(game->Players.size())) return std::string("?");
        const auto& p = game->Players[static_cast<std::size_t>(seat)];
        return p.Name + (p.IsAI ? " (computer)" : "");
    };
    _out << "Round " << game->RoundNumber + 1 << " - Czar: " << name(game->CzarSeat()) << "\n";
    _out << "  Q: " << (game->QuestionCardTextLabel ? game->QuestionCardTextLabel->text() : "") << "\n";
    for (const auto* card : game->AnsweredCards())
        _out << "  - " << name(card->GetParticipantID()) << ": " << card->GetAnswer() << "\n";
    _out << "  " << game->WinnerThisRoundText << "\n  Scores:";
    for (int seat = 0; seat < game->NumberOfPlayers; ++seat)
        _out << (seat ? ", " : " ") << game->Players[static_cast<std::size_t>(seat)].Name << " "
             << game->Players[static_cast<std::size_t>(seat)].Score;
    _out << "\n" << std::endl;
}

// Works without a game as well: seat and decks are then -1, the scores are empty and the rounds 0.
// ordered_json keeps the keys in the order they are set here.
std::string BotPlayer::ResultLine() const {
    engine::ScopedCurrentApp current(*_app);
    nlohmann::ordered_json line;
    VarnGameManager* game = FindGame(*_app);
    nlohmann::ordered_json scores = nlohmann::ordered_json::array();
    if (game)
        for (int seat = 0; seat < game->NumberOfPlayers; ++seat)
            scores.push_back(game->Players[static_cast<std::size_t>(seat)].Score);
    line["seat"] = game ? game->MyLocalTurn : -1;
    line["scores"] = scores;
    // Rounds whose winner was declared: the next round's number once it has begun (also on the
    // result screen, which the next round's start shows).
    int rounds = 0;
    if (game)
        rounds = game->RoundNumber +
                 (game->CurrentGameState == GameState::WinnerDeclared && !_reachedResult ? 1 : 0);
    line["rounds"] = rounds;
    // The decks left: every device of the room must hold the same.
    line["questions"] = game ? static_cast<int>(game->Match.Questions.size()) : -1;
    line["answers"] = game ? static_cast<int>(game->Match.Answers.size()) : -1;
    line["result"] = _reachedResult;
    line["room"] = _room;
    // These keys appear only after a drop; a bot that never got back has "rejoined" false and no
    // seconds.
    if (_dropDone) {
        line["rejoined"] = _rejoinedAfter.has_value();
        if (_rejoinedAfter) line["rejoinSeconds"] = *_rejoinedAfter;
    }
    return line.dump();
}

void BotPlayer::Finish(bool reachedResult) {
    // The first call decides the outcome; later ones, such as the time limit in the same frame,
    // change nothing.
    if (_finished) return;
    _finished = true;
    // Has to be set before ResultLine, which reads it for both the result and the round count.
    _reachedResult = reachedResult;
    if (_options.watch && reachedResult) _out << "Match over.\n";
    // Printed before the disconnect, so the line shows the match as it stood at the end.
    _out << ResultLine() << std::endl;
    engine::ScopedCurrentApp current(*_app);
    if (auto* net = FindNetwork(*_app)) net->Disconnect();
    // Let the goodbye go out.
    for (int i = 0; i < 3; ++i) {
        _clock->Advance(kFrame);
        _app->RunFrame();
    }
}

}  // namespace varn::bot
