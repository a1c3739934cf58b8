// BotPlayer: one headless device that plays a whole match like a person. It runs the real
// client (an App with the match scene loaded, no renderer) on a clock that runs `speed` times
// faster than the wall clock, and acts only by tapping the widgets a person would tap (setup,
// cards, confirm buttons, alert buttons), each after a seeded random think time.
//
// With --watch it prints every round as it ends: the question, the answers with who gave them,
// the winner and the scores. At the end it prints one JSON line with the seat, every seat's
// score, the number of rounds played, the decks left, whether the result screen was reached, the
// room, and after a --drop whether the device got back into the match (`rejoined`, with the
// game seconds from the network's return to playing again).
//
// Faults: --background R:S sends the app to the background, --drop R:S cuts its connection and
// keeps the device off the network, both for S seconds of its clock from round R; --leave R
// leaves the match at round R.
//
// With --screenshots DIR it also draws its device offscreen and writes round.png, judging.png
// (when it is ever the Czar) and result.png into DIR (see BotScreenshots).
//
// Limits: one device per process; the match engine decides everything, the bot only taps.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "apps/varn-bot/BotOptions.h"
#include "apps/varn-bot/MatchMoves.h"

namespace engine {
class App;
class Node;
}  // namespace engine

namespace varn {
class SimulatedClock;
class RoomServiceManager;
class VarnGameManager;
class VarnNetworkManager;
}  // namespace varn

namespace varn::bot {

class BotScreenshots;

class BotPlayer {
  public:
    BotPlayer(BotOptions options, std::ostream& out, std::ostream& log);
    ~BotPlayer();
    BotPlayer(const BotPlayer&) = delete;
    BotPlayer& operator=(const BotPlayer&) = delete;

    // Plays until the result screen, a way out of the match, or the time limit. Answers the
    // process exit status: 0 when the match reached its result screen.
    int Run();
    // Ends Run() at its next frame, as a player closing the game would (the link says goodbye,
    // the bot's temporary folder goes). Safe in a signal handler.
    static void RequestStop();

    // One step of game time: runs the frames due and acts. Exposed so a caller can drive the
    // bot on its own schedule.
    void Step(double seconds);
    bool finished() const { return _finished; }
    // The bot's device, for a caller that also draws it (the render benchmark).
    engine::App& app() { return *_app; }
    bool reachedResult() const { return _reachedResult; }
    // --screenshots was given and a picture could not be written.
    bool screenshotsFailed() const;
    std::string ResultLine() const;

  private:
    void Start();
    void Act();
    void Watch();
    void Faults();
    void WatchRejoin();
    bool Shown(const engine::Node* node) const;
    double Think(double low, double high);
    void Finish(bool reachedResult);

    BotOptions _options;
    std::ostream& _out;
    std::ostream& _log;
    std::filesystem::path _dataDir;
    std::shared_ptr<varn::SimulatedClock> _clock;
    std::unique_ptr<engine::App> _app;
    std::mt19937 _random;
    double _now = 0;
    double _actAt = -1;  // when the pending tap is due; < 0: nothing pending
    MatchMove _pending = MatchMove::None;
    std::unique_ptr<BotScreenshots> _shots;
    bool _started = false;
    bool _finished = false;
    bool _reachedResult = false;
    bool _printedRoom = false;
    std::string _room;
    int _watchedRound = -1;
    bool _announced = false;
    bool _backgroundDone = false, _dropDone = false, _leaveDone = false;
    double _backgroundUntil = -1, _dropUntil = -1;
    // After a drop: whether the device is back in play, and how long after the network returned.
    bool _rejoinOwed = false;
    std::optional<double> _rejoinedAfter;
    double _networkBackAt = -1;
};

}  // namespace varn::bot
