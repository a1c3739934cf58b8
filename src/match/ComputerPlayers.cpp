#include "src/match/ComputerPlayers.h"

#include <algorithm>
#include <random>
#include "engine/anim/TweenRunner.h"
#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/platform/DeviceServices.h"
#include "engine/platform/Resources.h"
#include "engine/platform/SettingsStore.h"
#include "engine/scene/BehaviourRegistry.h"
#include "engine/scene/Fields.h"
#include "engine/scene/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "src/backend/BackendManager.h"
#include "src/match/AnswersHandler.h"
#include "src/match/FakeMultiplayerHandler.h"
#include "src/match/GameSceneUIController.h"
#include "src/match/GameSnapshot.h"
#include "src/match/MatchTexts.h"
#include "src/match/NewRoundHandler.h"
#include "src/match/ProfileHandler.h"
#include "src/match/RoomCode.h"
#include "src/match/SoundManager.h"
#include "src/match/Standings.h"
#include "src/match/UIGameOverPanel.h"
#include "src/match/VarnGameManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/GameManager.h"
#include "src/player/PlayerProfile.h"
#include "src/util/ExtensionUtils.h"

namespace varn {

using namespace match_texts;

void ComputerPlayers::LoadFakePlayersAndStartMatch() {
    const int count = _game.Network->GetNumberOfFakePlayers();
    if (count == 0) {
        engine::Log::Info("Dont load fake players. Count is zero");
        return;
    }
    _game.Network->LoadFakePlayers(count);
}

engine::Routine ComputerPlayers::PickAQuestionForAI() {
    const int round = _game.RoundNumber;
    _game.GenerateAnswerCards();
    co_await engine::WaitSeconds(1.0);
    co_await engine::WaitSeconds(_game.RandomRange(2.0f, 5.0f));
    // The routine is not cancelled when the situation changes: it checks it here.
    if (!_game.IsMaster() || !_game.IsSeatAI(_game.CzarSeat()) || round != _game.RoundNumber ||
        _game.CurrentGameState != GameState::HostHasToPickAQuestion)
        co_return;
    const std::string question = _game.PickAQuestion();
    if (question.empty()) co_return;
    _game.Network->Send(MatchCall::PickedAQuestion, {question});
    // This device acted as the Czar's and has dropped the question already: dropping an equal
    // entry again would leave it one question short of the others.
    _game.ApplyPostedQuestion(question, false);
}

engine::Routine ComputerPlayers::PickARandomAnswerForAI(int playerID) {
    if (playerID == _game.CzarSeat()) co_return;
    const int round = _game.RoundNumber;
    co_await engine::WaitSeconds(_game.RandomRange(4.0f, 8.0f));
    if (!_game.IsMaster() || !_game.IsSeatAI(playerID) || round != _game.RoundNumber ||
        !_game.HasntAnsweredYet(playerID))
        co_return;
    if (_game.CurrentGameState != GameState::PlayersYetToSubmitAnswers &&
        _game.CurrentGameState != GameState::WaitingForOthersToAnswer)
        co_return;
    const auto move =
        _game.Match.ComputerAnswer(playerID, [this](int count) { return _game.RandomIndex(count); });
    if (!move) co_return;
    _game.Network->Send(MatchCall::PickedAnswer, {move->text, playerID});
}

engine::Routine ComputerPlayers::PickAWinnerForAI() {
    const int round = _game.RoundNumber;
    co_await engine::WaitSeconds(_game.RandomRange(2.0f, 5.0f));
    const auto move = _game.Match.ComputerVerdict([this](int count) { return _game.RandomIndex(count); });
    if (!move || !_game.IsMaster() || !_game.IsSeatAI(_game.CzarSeat()) || round != _game.RoundNumber ||
        _game.CurrentGameState != GameState::HostHasToDecideWinner)
        co_return;
    const std::string answer = move->text;
    const int winningID = move->participantID;
    _game.OnPickedWinner(answer, winningID);
    _game.Network->Send(MatchCall::PickedWinner, {answer, winningID});
}

void ComputerPlayers::PlayAIAfterADelay() {
    for (int seat = 0; seat < _game.NumberOfPlayers; ++seat)
        if (_game.IsSeatAI(seat) && _game.HasntAnsweredYet(seat))
            _game.StartRoutine(PickARandomAnswerForAI(seat));
}

void ComputerPlayers::CallAIAfterASmallDelay() {
    if (!_game.IsMaster()) return;
    PlayAIAfterADelay();
}

void ComputerPlayers::ContinueAITurn(int playerID) {
    if (!_game.IsSeatAI(playerID) || !_game.IsMaster()) return;
    const int czar = _game.CzarSeat();
    switch (_game.CurrentGameState) {
        case GameState::PlayersYetToSubmitAnswers:
        case GameState::WaitingForOthersToAnswer:
            if (_game.Match.IsRoundComplete() && playerID == czar) {
                _game.HostNeedsToSelectAWinner();
                _game.Network->Send(MatchCall::HostHasToSelectAWinner, {});
            }
            if (_game.HasntAnsweredYet(playerID)) _game.StartRoutine(PickARandomAnswerForAI(playerID));
            return;
        case GameState::HostHasToDecideWinner:
            if (playerID == czar) _game.StartRoutine(PickAWinnerForAI());
            return;
        case GameState::HostHasToPickAQuestion:
            if (playerID == czar) _game.StartRoutine(PickAQuestionForAI());
            return;
        default:
            return;
    }
}

}  // namespace varn
