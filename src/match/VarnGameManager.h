// VarnGameManager: the match engine of one device. Every device of a match room runs its own
// copy of the same round flow over its own copy of the match state, the model `Match`
// (MatchState: seats, Czar, phase and timer, question, answers, winner, scores, decks), whose
// rules decide every play; the decisions that must be shared travel through the match's link to
// the room (`Network`) and are applied on every device by the operations below. The room's
// master client also drives the computer players, the phase time-out and the start of each next
// round. It owns the model and the parts, and gives their operations the names the game and the
// network layer use. Its parts find the widgets and connect the controls (MatchWiring), run the
// screens that lead into a match (MatchSetupFlow), the round flow (MatchRound), the local
// player's choice of a card (CardChoice), who sits at the table (MatchPresence), the decks
// (MatchDecks), the cards and tiles on the table (MatchTable), the computer seats
// (ComputerPlayers), the phase timer (PhaseTimer), the state text for a returning device
// (MatchRestore), the result screen (MatchResultScreen) and following and voice (MatchSocial).
//
// It shows the model in the match scene's widgets (node active flags, label texts, image fills),
// found by path when the behaviour wakes, and never reads game state back from them; a missing
// widget is a layout error naming the path. "Host" always means the Czar of the current round,
// never the room's owner.
//
// Limits:
// - Main thread only; everything runs in frame order, messages arrive in the frame loop.
// - Seats: up to the number of prepared player records and tiles (six). A seat number from
//   outside that is not a seat of the match is ignored, never indexed.
// - Decks shorter than a match needs deal what they have: missing hand cards are not dealt,
//   an empty question deck offers an empty card (which cannot be posted).
// - A typed answer that the match state text cannot carry ("!!!" or "@@@") is refused on the
//   typing device with a message; see GameSnapshot.
// - Messages that would corrupt the match are dropped on every device alike: a repeated match
//   start, a second answer from a seat in one round, an answer from the Czar's seat, and a
//   verdict for a round whose winner is already declared.
// - Without a network layer (a scene driven directly by tests, `Network = nullptr`) the offline
//   link stands in: nothing is sent and this device is never the master client.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Routine.h"
#include "engine/core/Vector.h"
#include "src/match/CardChoice.h"
#include "src/match/ComputerPlayers.h"
#include "src/match/GameState.h"
#include "src/match/MatchDecks.h"
#include "src/match/MatchLink.h"
#include "src/match/MatchPresence.h"
#include "src/match/MatchRestore.h"
#include "src/match/MatchResultScreen.h"
#include "src/match/MatchRound.h"
#include "src/match/MatchScreenLook.h"
#include "src/match/MatchSetupFlow.h"
#include "src/match/MatchSocial.h"
#include "src/match/MatchState.h"
#include "src/match/MatchTable.h"
#include "src/match/MatchTexts.h"
#include "src/match/MatchWiring.h"
#include "src/match/PhaseTimer.h"
#include "src/match/PlayerDetails.h"

namespace engine {
class Button;
class Image;
class InputField;
class Label;
class Slider;
}  // namespace engine

namespace varn {

class AnswersHandler;
class ProfileHandler;

class VarnGameManager : public engine::Behaviour {
  public:
    // A text of the table in this device's language, placeholders filled.
    std::string Text(LKeys key, std::initializer_list<std::string_view> values = {}) const;
    using GameState = varn::GameState;

    // Seats prepared with the match screen: the largest private room.
    static constexpr int kMaxPlayers = MatchState::kMaxPlayers;
    static constexpr int kHandSize = MatchState::kHandSize;
    static constexpr double kDealInterval = 0.03;  // seconds between two dealt cards rising
    static constexpr float kDealRise = 60;         // how far below its place a dealt card starts
    static constexpr int kPointsToWin = MatchState::kPointsToWin;
    static constexpr int kMaxRounds = MatchState::kMaxRounds;
    static constexpr double kDeckCheckSeconds = 3.0;  // between two checks that the decks arrived

    // An offline match stands still while the player pauses it: the phase timer stops and the
    // computer players wait to act. (An online match goes on for the others.)
    bool MatchPaused = false;

    // Raised each time the result screen is shown (a match played to its end).
    engine::Event<> onResultScreenShown;

    // ---- match state: the model, and the game's names for its parts ----
    MatchState Match;
    int& NumberOfPlayers = Match.NumberOfPlayers;
    int& MyLocalTurn = Match.MyLocalTurn;
    int& RoundNumber = Match.RoundNumber;
    GameState& CurrentGameState = Match.CurrentGameState;
    std::vector<std::string>& Questions = Match.Questions;
    std::vector<std::string>& Answers = Match.Answers;
    std::vector<PlayerDetails>& Players = Match.Players;
    int& TimerEachRound = Match.TimerEachRound;  // seconds of every phase
    float& Timer = Match.Timer;
    bool& EnableTimer = Match.EnableTimer;
    // The card chosen on the confirmation screen (an answer, or the winner for the Czar).
    std::string SelectedAnswer;
    int SelectedParticipantID = -1;
    std::string WinnerThisRoundText;

    std::vector<ProfileHandler*> CurrentTimingProfiles;
    int CurrentProfilesCount = 0;

    bool IsCreateMode = false;
    std::string RoomCode;
    bool AskedForVoiceChat = false;
    bool VoiceChatWasSetup = false;
    std::string MicOnSprite = "ui/icon_mic.png";
    std::string MicOffSprite = "ui/icon_mic_off.png";
    engine::Vector3 HalfScale{0.5f, 0.5f, 1.0f};

    // The room: the network manager once it has attached itself, else the offline link, which
    // sends nothing and is never the master client (a scene driven directly by tests).
    MatchLinkRef Network;

    ProfileHandler* Host = nullptr;
    std::vector<ProfileHandler*> Participants;
    ProfileHandler* LocalProfile = nullptr;
    std::vector<ProfileHandler*> RemoteProfiles;

    // ---- screens ----
    engine::Node* SetupScreen = nullptr;
    engine::Node* ConnectScreen = nullptr;
    engine::Node* CreateOrJoinScreen = nullptr;
    engine::Node* JoinRoomScreen = nullptr;
    engine::Node* PrivateRoomScreen = nullptr;
    engine::Node* GameScreen = nullptr;
    engine::Node* ResultScreen = nullptr;
    engine::Node* ReconnectingScreen = nullptr;

    // ---- widgets of the match screen ----
    engine::Node* TipObject = nullptr;
    engine::Label* TipTextLabel = nullptr;
    engine::Label* TimerLabel = nullptr;
    engine::Node* QuestionBank = nullptr;
    engine::Node* QuestionCardObject = nullptr;
    engine::Label* QuestionCardTextLabel = nullptr;
    engine::Node* QuestionCardOptions = nullptr;
    engine::InputField* QuestionInputField = nullptr;
    engine::Node* PremadeButtonObject = nullptr;
    engine::Node* AnswerCardObject = nullptr;
    engine::Node* AnswersScrollView = nullptr;
    engine::Node* AnswersParent = nullptr;
    engine::Node* AnsweredScrollView = nullptr;
    engine::Node* AnsweredParent = nullptr;
    engine::Node* AnswerCardTemplate = nullptr;
    engine::Node* AnswerConfirmScreen = nullptr;
    engine::Label* AnswerLabelInConfirmationScreen = nullptr;
    engine::Label* SubmitOrConfirmButtonLabel = nullptr;
    engine::Node* CustomAnswerButton = nullptr;
    engine::Node* CustomAnswerEditIcon = nullptr;
    engine::InputField* AnswerInputField = nullptr;
    engine::Node* NewRoundButton = nullptr;
    // ---- widgets of the setup screens ----
    engine::Slider* NoOfPlayersSlider = nullptr;
    engine::Label* NoOfPlayersTL = nullptr;
    engine::Label* SetupPlayButtonLabel = nullptr;
    engine::InputField* RoomCodeInputField = nullptr;
    engine::Label* PrivateRoomStatusMessage = nullptr;
    engine::Node* ShareButton = nullptr;
    engine::Node* CancelRoomButton = nullptr;  // leaves a private room still being joined or waited in
    engine::Node* PrivateRoomInviteList = nullptr;
    engine::Node* JoinedRoomToast = nullptr;
    engine::Label* JoinedRoomNoLabel = nullptr;
    engine::Label* JoinedRoomNamesLabel = nullptr;
    engine::Node* RoomCodeToast = nullptr;
    engine::Label* RoomCodeLabel = nullptr;
    engine::Node* CardLanguageToast = nullptr;
    engine::Label* CardLanguageLabel = nullptr;
    // ---- result screen ----
    engine::Node* YouWonHeaderObject = nullptr;
    engine::Node* YouLostHeaderObject = nullptr;

    // The names the game and the network layer use, each the operation of the model or of one
    // of the parts below.

    // ---- model ----
    int CzarSeat() const { return Match.CzarSeat(); }
    bool IsHost() const { return Match.IsHost(); }
    std::string GetQuestions() const { return _decks.GetQuestions(); }
    std::string GetAnswers() const { return _decks.GetAnswers(); }
    void GenerateQuestions(std::string_view questionSyntax) { _decks.GenerateQuestions(questionSyntax); }
    void AnswersShared(std::string_view answerSyntax) { _decks.AnswersShared(answerSyntax); }
    void LoadQuestions() { _decks.LoadQuestions(); }
    void LoadAnswers() { _decks.LoadAnswers(); }
    std::string PickAQuestion() { return Match.TakeQuestion(); }
    void GenerateAnswerCards() { _table.GenerateAnswerCards(); }
    void ClearAnswerScrollView() { _table.ClearAnswerScrollView(); }
    void ClearAnsweredScrollView() { _table.ClearAnsweredScrollView(); }
    bool HasntAnsweredYet(int playerID) const { return !Match.HasAnswered(playerID); }
    void SetProfileDetails(int profileID, const std::string& profileName, int profilePhotoID,
                           const std::string& profileBackendID) {
        _table.SetProfileDetails(profileID, profileName, profilePhotoID, profileBackendID);
    }
    bool AllProfilesSetup() const { return Match.AllProfilesSetup(); }
    bool AllPlayersReadyForMatch() const { return Match.AllPlayersReadyForMatch(); }
    void ShowHostIndicators() { _table.ShowHostIndicators(); }
    // The tick on each seat's tile: shown while the seat's answer lies in the answered area,
    // until the round's winner is declared.
    void ShowAnsweredIndicators() { _table.ShowAnsweredIndicators(); }
    float GetTimer() const { return Timer; }
    void SetTimer(float timer) { Timer = timer; }
    bool IsQuestionsEmpty() const { return Questions.empty(); }
    bool IsAnswersEmpty() const { return Answers.empty(); }
    // The tile of a seat other than the local one (circular order after the local seat), or
    // nullptr for the local seat and for numbers that are no seat of the match.
    ProfileHandler* ParticipantTileForSeat(int seat) const { return _table.ParticipantTileForSeat(seat); }
    // The tile that shows a seat: `Host` for the local seat, else its participant tile.
    ProfileHandler* TileForSeat(int seat) const { return _table.TileForSeat(seat); }
    // The cards of the hand and of the answered area, in display order.
    std::vector<AnswersHandler*> HandCards() const { return _table.HandCards(); }
    std::vector<AnswersHandler*> AnsweredCards() const { return _table.AnsweredCards(); }

    // ---- round flow ----
    void OnMatchStart() { _round.OnMatchStart(); }
    void OnNewRound() { _round.OnNewRound(); }
    void OnOpenQuestion() { _choice.OnOpenQuestion(); }
    void OnPickedAQuestion() { _choice.OnPickedAQuestion(); }
    void HostPickedAQuestion(const std::string& question) { _round.ApplyPostedQuestion(question, true); }
    void SelectedCard(const std::string& answer) { _choice.SelectedCard(answer); }
    // What the player has ready to play when the time runs out: the answer on the open confirm
    // panel (a picked card or a typed answer), else what is typed in the answer field, when it
    // is complete (not blank, and able to travel).
    std::optional<std::string> PendingAnswer() const { return _choice.PendingAnswer(); }
    void SelectedWinner(const std::string& answer, int participantID) {
        _choice.SelectedWinner(answer, participantID);
    }
    void OnRejectAnswer() { _choice.OnRejectAnswer(); }
    void OnConfirmAnswer() { _choice.OnConfirmAnswer(); }
    void ParticipantPickedAnAnswer(const std::string& answer, int participantID) {
        _round.ParticipantPickedAnAnswer(answer, participantID);
    }
    void HostHasToSelectAWinner() { _round.HostHasToSelectAWinner(); }
    void HostNeedsToSelectAWinner() { _round.HostNeedsToSelectAWinner(); }
    void OnPickedWinner(const std::string& answer, int winningID) {
        _round.OnPickedWinner(answer, winningID);
    }
    void CanStartNew() { _round.CanStartNew(); }
    // Hides the next round's countdown (the round starts, or the room is lost meanwhile).
    void StopNewRoundCountdown() { _round.StopNewRoundCountdown(); }
    // The reconnecting screen over the match.
    void ShowReconnecting(bool shown) { _presence.ShowReconnecting(shown); }
    // A person's seat passes to the computer (they left), or comes back to them.
    void SeatLeftForComputer(int seat) { _presence.SeatLeftForComputer(seat); }
    void SeatCameBack(int seat, const std::string& backendID) { _presence.SeatCameBack(seat, backendID); }
    void ShowCountDownTimer(int timer) { _round.ShowCountDownTimer(timer); }
    void OnStartNewRound() { _round.OnStartNewRound(); }
    void StartNextRound() { _round.StartNextRound(); }
    // A seat has the points that end the match.
    bool SomeoneHasWon() const { return Match.SomeoneHasWon(); }

    // ---- phase timer ----
    void StartTimer() { _timer.StartTimer(); }
    void StopTimer() { _timer.StopTimer(); }
    void HandleTimer(float deltaTime) { _timer.HandleTimer(deltaTime); }
    void DisplayTimer() { _timer.DisplayTimer(); }
    void OnTimeOut() { _timer.OnTimeOut(); }
    void OnTimedOut() { _timer.OnTimedOut(); }

    // ---- computer players ----
    void LoadFakePlayersAndStartMatch() { _computer.LoadFakePlayersAndStartMatch(); }
    engine::Routine PickAQuestionForAI() { return _computer.PickAQuestionForAI(); }
    engine::Routine PickARandomAnswerForAI(int playerID) {
        return _computer.PickARandomAnswerForAI(playerID);
    }
    engine::Routine PickAWinnerForAI() { return _computer.PickAWinnerForAI(); }
    void PlayAIAfterADelay() { _computer.PlayAIAfterADelay(); }
    void CallAIAfterASmallDelay() { _computer.CallAIAfterASmallDelay(); }
    void ContinueAITurn(int playerID) { _computer.ContinueAITurn(playerID); }
    // This device became the master: the computer seats' pending moves are played here now.
    void TakeOverPendingMoves() { _computer.TakeOverPendingMoves(); }

    // ---- match state text ----
    std::string GetLatestGameState() const { return _restore.GetLatestGameState(); }
    // Applies a match state text from the master client. A text that does not read (wrong
    // shape, a seat count other than this match's) changes nothing and answers false.
    bool ParseLatestGameData(std::string_view latestGameData) {
        return _restore.ParseLatestGameData(latestGameData);
    }
    MatchRestore::Shortfall HandShortfall(std::string_view latestGameData) const {
        return _restore.HandShortfall(latestGameData);
    }
    std::string GetPlayerData() const { return _restore.GetPlayerData(); }
    std::string GetAnswersGiven() const { return _restore.GetAnswersGiven(); }
    bool ParsePlayerData(std::string_view playersData) { return _restore.ParsePlayerData(playersData); }
    bool ParseAnswersGiven(std::string_view answerPosted) { return _restore.ParseAnswersGiven(answerPosted); }
    void ParseTimerIndicatorChanges() { _restore.ParseTimerIndicatorChanges(); }
    void ParseGameStateChanges() { _restore.ParseGameStateChanges(); }

    // ---- results ----
    void ShowResultScreen() { _result.ShowResultScreen(); }
    std::string GetStanding(int score, const PlayerDetails& player) const {
        return _result.GetStanding(score, player);
    }
    const PlayerDetails& GetHighestPlayer() const { return _result.GetHighestPlayer(); }
    void ContinueToMainMenu() { _result.ContinueToMainMenu(); }

    // ---- typed cards ----
    void OnCustomQuestionSelected() { _choice.OnCustomQuestionSelected(); }
    void OnCustomQuestionIsBeingEntered() { _choice.OnCustomQuestionIsBeingEntered(); }
    void OnCustomQuestionEntered() { _choice.OnCustomQuestionEntered(); }
    void OnCustomAnswerSelected() { _choice.OnCustomAnswerSelected(); }
    void OnWriteMyOwn() { _choice.OnWriteMyOwn(); }
    void OnCustomAnswerIsBeingEntered() { _choice.OnCustomAnswerIsBeingEntered(); }
    void OnCustomAnswerEntered() { _choice.OnCustomAnswerEntered(); }

    // ---- match setup ----
    void ResetScreens() { _setup.ResetScreens(); }
    void OnNoOfPlayersSliderValueChange() { _setup.OnNoOfPlayersSliderValueChange(); }
    void OnCreatePrivateRoom() { _setup.OnCreatePrivateRoom(); }
    void OnJoinPrivateRoom() { _setup.OnJoinPrivateRoom(); }
    void OnPlay() { _setup.OnPlay(); }
    void OnJoin() { _setup.OnJoin(); }
    void BackToJoinScreen() { _setup.BackToJoinScreen(); }
    void OnCancelPrivateRoom() { _setup.OnCancelPrivateRoom(); }
    // Both decks are here, with a hand for every seat.
    bool HasWholeAnswerDeck() const { return _decks.HasWholeAnswerDeck(); }  // a hand for every seat
    bool HasWholeDecks() const { return _decks.HasWholeDecks(); }
    // From the first round on, until both decks are here: ask for them every few seconds.
    void CheckDecksArrived() { _decks.CheckDecksArrived(); }
    void GenerateRoomCode() { _setup.GenerateRoomCode(); }
    void OnCreatedRoom() { _setup.OnCreatedRoom(); }
    void ShowNumberOfPlayers(int numberOfPlayers) { _setup.ShowNumberOfPlayers(numberOfPlayers); }
    void ShowRoomMembers(const std::vector<std::string>& names) { _setup.ShowRoomMembers(names); }
    // The room's card language on the private-room screen (empty: the device's own).
    void ShowCardLanguage(const std::string& language) { _setup.ShowCardLanguage(language); }
    void ShareRoomCode() { _setup.ShareRoomCode(); }
    void OnQuitToHome() { _setup.OnQuitToHome(); }
    // True when the in-game controller should open its pause screen instead.
    bool OnBackButton() { return _setup.OnBackButton(); }
    void OnAddFriend(int participantID) { _social.OnAddFriend(participantID); }
    void OnToggleMute(ProfileHandler* profile) { _social.OnToggleMute(profile); }
    void OnRequestAudioPermission() { _social.OnRequestAudioPermission(); }
    void CacheParticipant(const std::string& voicePlayerID, const std::string& voicePlayer) {
        _social.CacheParticipant(voicePlayerID, voicePlayer);
    }
    void OnGrantedPermission() { _social.OnGrantedPermission(); }
    void OnShowVoiceChatPermissionDialog() { _social.OnShowVoiceChatPermissionDialog(); }
    void OnUserDeniedPermission() { _social.OnUserDeniedPermission(); }
    void OnUserDeniedPermissionAndDontAskAgain() { _social.OnUserDeniedPermissionAndDontAskAgain(); }
    // Voice chat of the match: started with it when permitted and after a rejoin, stopped when
    // the link goes and when the player leaves.
    void StartVoiceChat() { _social.StartVoiceChat(); }
    void StopVoiceChat() { _social.StopVoiceChat(); }

  protected:
    void Deserialize(engine::Fields& fields) override;
    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;

  private:
    // The seat tiles of the table and of the result screen, centred for the seats in use.
    MatchScreenLook::TileRow _seatRow;
    MatchScreenLook::TileRow _resultRow;
    void SetTip(const std::string& text) { _table.SetTip(text); }
    void SetTip(match_texts::LocText tip) { SetTip(Text(tip.key)); }
    void SetActive(engine::Node* node, bool active);
    void SetQuestionCardText(const std::string& text) { _choice.SetQuestionCardText(text); }
    bool IsSeat(int seat) const { return Match.IsSeat(seat); }
    bool IsMaster() const;
    bool IsSeatAI(int seat) const { return Match.IsSeatAI(seat); }
    // HostPickedAQuestion; `dropFromDeck` is false on the device that posted it for a computer.
    void ApplyPostedQuestion(const std::string& question, bool dropFromDeck) {
        _round.ApplyPostedQuestion(question, dropFromDeck);
    }
    void AddAnsweredCard(const std::string& answer, int participantID) {
        _table.AddAnsweredCard(answer, participantID);
    }
    void AddHandCard(const std::string& answer) { _table.AddHandCard(answer); }
    // Shows the hand; a hand that was out of sight rises into view card by card.
    void ShowHand() { _table.ShowHand(); }
    // Renders the model's scores and answered area.
    void ShowScores() { _round.ShowScores(); }
    void ShowAnsweredCards() { _round.ShowAnsweredCards(); }
    float RandomRange(float from, float to);
    int RandomIndex(int count);

    // Calls into the parts of the app outside this scene (network, dialogs, sounds, the
    // in-game controller). Each does nothing when that part is absent from the scene.
    void PlayTap();
    void PlayButtonTap();
    void PlayWin();
    void ShowAlert(const std::string& title, const std::string& text, bool leaveOnClose);
    void ShowYesNo(const std::string& title, const std::string& text, std::function<void()> onYes);
    void ShowToast(const std::string& text);
    void LeaveForMainMenu();

    // The parts, each one concept; they work on the widgets above and on `Match`.
    friend class MatchWiring;
    friend class MatchRound;
    friend class CardChoice;
    friend class MatchPresence;
    friend class MatchSetupFlow;
    friend class MatchDecks;
    friend class MatchTable;
    friend class ComputerPlayers;
    friend class PhaseTimer;
    friend class MatchRestore;
    friend class MatchResultScreen;
    friend class MatchSocial;
    MatchRound _round{*this};
    CardChoice _choice{*this};
    MatchPresence _presence{*this};
    MatchSetupFlow _setup{*this};
    MatchDecks _decks{*this};
    MatchTable _table{*this};
    ComputerPlayers _computer{*this};
    PhaseTimer _timer{*this};
    MatchRestore _restore{*this};
    MatchResultScreen _result{*this};
    MatchSocial _social{*this};
    // Last, so that the controls are disconnected first when the engine goes.
    MatchWiring _wiring{*this};
};

}  // namespace varn
