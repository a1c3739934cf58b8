// BotScreenshots: pictures of the bot's match for the documentation. It draws the bot's App with
// the offscreen renderer at 540 x 960 and writes a PNG at three moments:
//   round.png    a round in progress: the question card up, the bot's hand shown, at least one
//                answer in (a round in which the bot answers, not one in which it is the Czar);
//   judging.png  the bot as the Czar choosing among the answers (skipped if it never is);
//   result.png   the result screen.
// Each moment is taken once, after its screen has been steady for a short while (so the cards
// and panels have finished moving in). Limits: the first round that fits is the one shown; a
// failed write is reported once and the rest are still tried.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>

#include "base/Result.h"

namespace engine {
class App;
namespace render {
class Renderer;
}
}  // namespace engine

namespace varn::bot {

class BotScreenshots {
  public:
    static constexpr const char* kRound = "round.png";
    static constexpr const char* kJudging = "judging.png";
    static constexpr const char* kResult = "result.png";
    // How long a screen must stay as it is before it is taken.
    static constexpr double kSettleSeconds = 1.2;

    // Creates the folder and the offscreen renderer; fails with a message saying which.
    static Result<std::unique_ptr<BotScreenshots>> Open(const std::filesystem::path& folder,
                                                        std::ostream& log);
    ~BotScreenshots();

    // Looks at the App after a frame at game time `now` and takes what is due.
    void Step(engine::App& app, double now);
    // The result screen has been taken (or could not be): the bot may finish.
    bool resultDone() const { return _resultDone; }
    bool failed() const { return _failed; }

  private:
    BotScreenshots(std::filesystem::path folder, std::ostream& log);
    // Takes `name` once `ready` has held for `settle` seconds.
    void Moment(engine::App& app, double now, bool ready, double& since, bool& done, const char* name,
                double settle);

    std::filesystem::path _folder;
    std::ostream& _log;
    std::unique_ptr<engine::render::Renderer> _renderer;
    double _roundSince = -1, _judgingSince = -1, _resultSince = -1;
    bool _roundDone = false, _judgingDone = false, _resultDone = false;
    bool _failed = false;
};

}  // namespace varn::bot
