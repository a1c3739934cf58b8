/*
 * Closes the match on this device: the phase becomes Result, the result screen replaces the game
 * screen, and the tiles are filled from the final scores. Places and tile order come from
 * Standings, whose English wording is translated only when a tile is filled. A device without a
 * seat gets the screen with no tiles filled, and onResultScreenShown is raised on both paths.
 */
#include "src/match/MatchResultScreen.h"

#include <algorithm>
#include "engine/app/App.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "src/match/GameSceneUIController.h"
#include "src/match/MatchTexts.h"
#include "src/match/ProfileHandler.h"
#include "src/match/Standings.h"
#include "src/match/UIGameOverPanel.h"
#include "src/match/VarnGameManager.h"

namespace varn {

using namespace match_texts;

namespace {
// Standings words places in English ("1st" .. "6th"); the tile shows them in the game's language.
std::string PlaceText(const VarnGameManager& game, const std::string& english) {
    static constexpr LKeys kPlaces[] = {LKeys::PLACE1, LKeys::PLACE2, LKeys::PLACE3,
                                        LKeys::PLACE4, LKeys::PLACE5, LKeys::PLACE6};
    // The digit picks the entry: "3rd" gives '3' - '1' = 2, which is PLACE3. The range test keeps
    // the index within the six entries, and other wording is shown as it is.
    if (english.size() == 3 && english[0] >= '1' && english[0] <= '6')
        return game.Text(kPlaces[english[0] - '1']);
    return english;
}
}  // namespace

std::string MatchResultScreen::GetStanding(int score, const PlayerDetails& player) const {
    // Standings counts the other seats strictly ahead of the given one; give it this score.
    std::vector<int> scores = _game.Match.Scores();
    // A player without a seat has no entry in scores to overwrite, so the score given is left out
    // and -1 stands for the seat.
    if (!_game.IsSeat(player.ID)) return std::string(Standings::GetStanding(scores, -1));
    scores[static_cast<std::size_t>(player.ID)] = score;
    return std::string(Standings::GetStanding(scores, player.ID));
}

const PlayerDetails& MatchResultScreen::GetHighestPlayer() const {
    // A seat outside the list is clamped, -1 becoming 0. Players must not be empty: the upper
    // bound would then be below the lower one. The reference returned points into Players.
    const int seat = Standings::GetHighestPlayer(_game.Match.Scores());
    return _game
        .Players[static_cast<std::size_t>(std::clamp(seat, 0, static_cast<int>(_game.Players.size()) - 1))];
}

void MatchResultScreen::FillResultTile(ProfileHandler& tile, const PlayerDetails& player) {
    tile.NameLabel->SetText(player.Name + "\n" + ScoreText(player.Score));
    // A player without a photo leaves the tile's present picture in place.
    if (!player.Photo.empty()) tile.PictureImage->SetSprite(player.Photo);
    tile.ParticipantID = player.ID;
    tile.ScoreLabel->SetText(PlaceText(_game, GetStanding(player.Score, player)));
}

void MatchResultScreen::ShowResultScreen() {
    _game.Match.Phase = MatchPhase::Result;
    _game.SetActive(_game.GameScreen, false);
    _game.SetActive(_game.ResultScreen, true);
    // All are hidden first, so tiles the loop below does not fill stay out of sight.
    for (ProfileHandler* tile : _game.RemoteProfiles) _game.SetActive(&tile->node(), false);
    if (!_game.IsSeat(_game.MyLocalTurn)) {
        _game.onResultScreenShown.Raise();
        return;
    }
    const PlayerDetails& local = _game.Players[static_cast<std::size_t>(_game.MyLocalTurn)];
    FillResultTile(*_game.LocalProfile, local);
    // GetStanding returns the untranslated wording, so this comparison holds in whatever language
    // the tile shows.
    const bool won = GetStanding(local.Score, local) == "1st";
    _game.SetActive(_game.YouLostHeaderObject, !won);
    _game.SetActive(_game.YouWonHeaderObject, won);
    if (won) _game.PlayWin();
    std::size_t next = 0;
    for (int seat : Standings::GetResultTileOrder(_game.NumberOfPlayers, _game.MyLocalTurn)) {
        // Stops when the tiles run out. With three seats and five tiles, next ends at 3, two tiles
        // stay hidden and the row is arranged for 3.
        if (next >= _game.RemoteProfiles.size()) break;
        ProfileHandler& tile = *_game.RemoteProfiles[next++];
        FillResultTile(tile, _game.Players[static_cast<std::size_t>(seat)]);
        _game.SetActive(&tile.node(), true);
    }
    _game._resultRow.Arrange(static_cast<int>(next));
    if (auto* panel = _game.ResultScreen->GetComponentInChildren<UIGameOverPanel>(true)) panel->Init(won);
    // Raised last, so listeners find the tiles and the panel already set.
    _game.onResultScreenShown.Raise();
}

void MatchResultScreen::ContinueToMainMenu() {
    _game.PlayButtonTap();
    // The interstitial (when the title runs one and it is ready) plays over the way back.
    if (auto show = GameSceneUIController::externalServices(*_game.app()).showInterstitial) show();
    // Runs whether or not an interstitial was there to show.
    _game.LeaveForMainMenu();
}

}  // namespace varn
