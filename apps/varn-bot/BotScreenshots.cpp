/*
 * Watches the bot's match after its frames and draws it offscreen to a PNG at up to three moments.
 * Step works out from the game's state which moments hold just now, and Moment keeps the timer of
 * each and takes its picture once. Objects come only from Open, which puts the renderer in place
 * before Step can be called.
 */
#include "apps/varn-bot/BotScreenshots.h"

#include <ostream>

#include "apps/varn-bot/MatchMoves.h"
#include "engine/app/App.h"
#include "engine/core/Node.h"
#include "engine/render/Renderer.h"
#include "src/match/AnswersHandler.h"
#include "src/match/VarnGameManager.h"

namespace varn::bot {

namespace {

bool Shown(const engine::Node* node) {
    return node && node->activeInHierarchy();
}

// The hand has cards and the first of them is on screen.
bool HandShown(const VarnGameManager& game) {
    const auto hand = game.HandCards();
    // The empty test must come before front(), which has no first card to give on an empty hand.
    return Shown(game.AnswersScrollView) && !hand.empty() && Shown(&hand.front()->node());
}

}  // namespace

BotScreenshots::BotScreenshots(std::filesystem::path folder, std::ostream& log)
    : _folder(std::move(folder)), _log(log) {}

BotScreenshots::~BotScreenshots() = default;

Result<std::unique_ptr<BotScreenshots>> BotScreenshots::Open(const std::filesystem::path& folder,
                                                             std::ostream& log) {
    // The error_code form turns a failure into a message instead of an exception; a folder that
    // already exists is no error.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return Result<std::unique_ptr<BotScreenshots>>::Fail(
            1, "cannot create " + folder.string() + ": " + ec.message());
    engine::render::RendererOptions options;
    options.offscreen = true;
    options.resizable = false;
    auto renderer = engine::render::Renderer::Create(options);
    if (!renderer) return Result<std::unique_ptr<BotScreenshots>>::Fail(1, renderer.error().message);
    // The constructor is private, so make_unique could not call it.
    std::unique_ptr<BotScreenshots> shots(new BotScreenshots(folder, log));
    shots->_renderer = std::move(renderer).value();
    return shots;
}

void BotScreenshots::Step(engine::App& app, double now) {
    engine::ScopedCurrentApp current(app);
    VarnGameManager* game = FindMatch(app);
    if (!game) return;
    // A round or judging picture is ruled out while the confirm screen is up.
    const bool playing = Shown(game->GameScreen) && !Shown(game->AnswerConfirmScreen);
    const bool round = playing && !game->IsHost() &&
                       game->CurrentGameState == GameState::PlayersYetToSubmitAnswers &&
                       Shown(game->QuestionCardObject) && HandShown(*game) && !game->AnsweredCards().empty();
    const bool judging = playing && game->IsHost() &&
                         game->CurrentGameState == GameState::HostHasToDecideWinner &&
                         Shown(game->AnsweredScrollView) && !game->AnsweredCards().empty();
    const bool result = Shown(game->ResultScreen);
    // An answer is in at least two seconds after the hand came up, so the hand has settled by
    // then; and the bot may tap a card soon after, so this moment is taken at once.
    Moment(app, now, round, _roundSince, _roundDone, kRound, 0);
    Moment(app, now, judging, _judgingSince, _judgingDone, kJudging, kSettleSeconds);
    Moment(app, now, result, _resultSince, _resultDone, kResult, kSettleSeconds);
}

// One frame without ready starts the wait again. Ready from 20.0 with a settle of 1.2, the picture
// is taken on the first frame at or after 21.2; a settle of 0 takes it in the same frame.
void BotScreenshots::Moment(engine::App& app, double now, bool ready, double& since, bool& done,
                            const char* name, double settle) {
    if (done) return;
    if (!ready) {
        since = -1;
        return;
    }
    if (since < 0) since = now;
    if (now - since < settle) return;
    // Set before the write, so a failed picture is not tried again every frame and resultDone
    // still lets the bot finish.
    done = true;
    _renderer->Draw(app);
    const auto file = _folder / name;
    if (auto saved = _renderer->SavePNG(file); !saved) {
        _failed = true;
        _log << "varn-bot: " << saved.error().message << "\n";
        return;
    }
    _log << "varn-bot: wrote " << file.string() << "\n";
}

}  // namespace varn::bot
