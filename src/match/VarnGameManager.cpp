#include "src/match/VarnGameManager.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "src/match/AnswersHandler.h"
#include "src/match/FakeMultiplayerHandler.h"
#include "src/match/GameSceneUIController.h"
#include "src/match/NewRoundHandler.h"
#include "src/match/ProfileHandler.h"
#include "src/match/SoundManager.h"
#include "src/match/UIGameOverPanel.h"
#include "src/player/GameManager.h"
#include "src/player/Notices.h"
#include "src/util/ExtensionUtils.h"

namespace varn {

// The match scene's behaviours are registered here, in the object file that every user of the
// match links, so that none of them is dropped by the linker.
VARN_REGISTER_BEHAVIOUR(VarnGameManager);
VARN_REGISTER_BEHAVIOUR(ProfileHandler);
VARN_REGISTER_BEHAVIOUR(AnswersHandler);
VARN_REGISTER_BEHAVIOUR(NewRoundHandler);
VARN_REGISTER_BEHAVIOUR(FakeMultiplayerHandler);
VARN_REGISTER_BEHAVIOUR(UIGameOverPanel);

// ---------------------------------------------------------------------------------------------
// Lifecycle

void VarnGameManager::Deserialize(engine::Fields& fields) {
    TimerEachRound = fields.Get<int>("TimerEachRound", TimerEachRound);
    if (TimerEachRound <= 0) fields.Fail("TimerEachRound", "must be a positive number of seconds");
    HalfScale = fields.Get("HalfScale", HalfScale);
    MicOnSprite = fields.Get<std::string>("MicOnSprite", MicOnSprite);
    MicOffSprite = fields.Get<std::string>("MicOffSprite", MicOffSprite);
}

void VarnGameManager::Awake() {
    _wiring.Bind();
}

void VarnGameManager::Start() {
    if (!Network.attached()) {
        for (engine::Scene* scene : app()->scenes().scenes()) {
            if (auto* found = scene->root().GetComponentInChildren<MatchLink>(true)) {
                Network = found;
                break;
            }
        }
    }
    ResetScreens();
}

void VarnGameManager::Update() {
    if (EnableTimer && !MatchPaused) HandleTimer(static_cast<float>(app()->time().deltaTime()));
}

void VarnGameManager::OnDestroy() {
    _wiring.Unbind();
    // Leaving the match scene leaves its voice channel too (the tiles are going with it).
    _social.StopVoiceChat(false);
}

// ---------------------------------------------------------------------------------------------
// What the parts share

void VarnGameManager::SetActive(engine::Node* node, bool active) {
    if (node) node->SetActive(active);
}

void VarnGameManager::SetTip(const std::string& text) {
    _table.SetTip(text);
}

void VarnGameManager::SetQuestionCardText(const std::string& text) {
    _choice.SetQuestionCardText(text);
}

bool VarnGameManager::IsMaster() const {
    return Network->IsMasterClient();
}

float VarnGameManager::RandomRange(float from, float to) {
    // Both ends possible, as the computer players' waits are specified.
    std::uniform_real_distribution<float> draw(from, std::nextafter(to, to + 1.0f));
    return std::min(draw(ExtensionUtils::Rng()), to);
}

int VarnGameManager::RandomIndex(int count) {
    if (count <= 0) return -1;
    std::uniform_int_distribution<int> draw(0, count - 1);
    return draw(ExtensionUtils::Rng());
}

// ---------------------------------------------------------------------------------------------
// The app outside this scene

void VarnGameManager::PlayTap() {
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::Tap, 1.0f);
}

void VarnGameManager::PlayButtonTap() {
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::ButtonTap, 1.0f);
}

void VarnGameManager::PlayWin() {
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::Win, 1.0f);
}

void VarnGameManager::ShowAlert(const std::string& title, const std::string& text, bool leaveOnClose) {
    engine::Log::Info("Dialog " + title + ": " + text);
    engine::Handle<VarnGameManager> self(this);
    Notices::Alert({title, text, "Ok", "", [self, leaveOnClose](bool, bool) {
                        if (leaveOnClose && self) self->LeaveForMainMenu();
                    }});
}

void VarnGameManager::ShowYesNo(const std::string& title, const std::string& text,
                                std::function<void()> onYes) {
    engine::Log::Info("Dialog " + title + ": " + text);
    engine::Handle<VarnGameManager> self(this);
    Notices::Alert({title, text, "Yes", "No", [self, onYes = std::move(onYes)](bool yes, bool) {
                        if (yes && self && onYes) onYes();
                    }});
}

void VarnGameManager::ShowToast(const std::string& text) {
    engine::Log::Info("Toast " + text);
    Notices::Toast(text, 2.0);
}

void VarnGameManager::LeaveForMainMenu() {
    if (GameManager* manager = GameManager::instance())
        if (auto controller = manager->gameSceneUIController) {
            controller->ContinueToMainMenu();
            return;
        }
    // Without the in-game controller (a headless run) there is no menu to return to; the
    // match connection is still closed so the room sees the player go.
    engine::Log::Info("Leaving the match");
    Network->Disconnect();
}

// ---------------------------------------------------------------------------------------------
// The names the game and the network layer use, each the operation of the model or of one part

int VarnGameManager::CzarSeat() const {
    return Match.CzarSeat();
}

bool VarnGameManager::IsHost() const {
    return Match.IsHost();
}

std::string VarnGameManager::GetQuestions() const {
    return _decks.GetQuestions();
}

std::string VarnGameManager::GetAnswers() const {
    return _decks.GetAnswers();
}

void VarnGameManager::GenerateQuestions(std::string_view questionSyntax) {
    _decks.GenerateQuestions(questionSyntax);
}

void VarnGameManager::AnswersShared(std::string_view answerSyntax) {
    _decks.AnswersShared(answerSyntax);
}

bool VarnGameManager::HasWholeAnswerDeck() const {
    return _decks.HasWholeAnswerDeck();
}

bool VarnGameManager::HasWholeDecks() const {
    return _decks.HasWholeDecks();
}

void VarnGameManager::CheckDecksArrived() {
    _decks.CheckDecksArrived();
}

void VarnGameManager::LoadQuestions() {
    _decks.LoadQuestions();
}

void VarnGameManager::LoadAnswers() {
    _decks.LoadAnswers();
}

std::string VarnGameManager::PickAQuestion() {
    return Match.TakeQuestion();
}

void VarnGameManager::ClearAnswerScrollView() {
    _table.ClearAnswerScrollView();
}

void VarnGameManager::ClearAnsweredScrollView() {
    _table.ClearAnsweredScrollView();
}

std::vector<AnswersHandler*> VarnGameManager::HandCards() const {
    return _table.HandCards();
}

std::vector<AnswersHandler*> VarnGameManager::AnsweredCards() const {
    return _table.AnsweredCards();
}

void VarnGameManager::AddHandCard(const std::string& answer) {
    _table.AddHandCard(answer);
}

void VarnGameManager::ShowHand() {
    _table.ShowHand();
}

void VarnGameManager::AddAnsweredCard(const std::string& answer, int participantID) {
    _table.AddAnsweredCard(answer, participantID);
}

void VarnGameManager::GenerateAnswerCards() {
    _table.GenerateAnswerCards();
}

bool VarnGameManager::HasntAnsweredYet(int playerID) const {
    return !Match.HasAnswered(playerID);
}

ProfileHandler* VarnGameManager::ParticipantTileForSeat(int seat) const {
    return _table.ParticipantTileForSeat(seat);
}

ProfileHandler* VarnGameManager::TileForSeat(int seat) const {
    return _table.TileForSeat(seat);
}

void VarnGameManager::SetProfileDetails(int profileID, const std::string& profileName, int profilePhotoID,
                                        const std::string& profileBackendID) {
    _table.SetProfileDetails(profileID, profileName, profilePhotoID, profileBackendID);
}

bool VarnGameManager::AllProfilesSetup() const {
    return Match.AllProfilesSetup();
}

bool VarnGameManager::AllPlayersReadyForMatch() const {
    return Match.AllPlayersReadyForMatch();
}

void VarnGameManager::ShowAnsweredIndicators() {
    _table.ShowAnsweredIndicators();
}

void VarnGameManager::ShowHostIndicators() {
    _table.ShowHostIndicators();
}

bool VarnGameManager::SomeoneHasWon() const {
    return Match.SomeoneHasWon();
}

void VarnGameManager::OnMatchStart() {
    _round.OnMatchStart();
}

void VarnGameManager::OnNewRound() {
    _round.OnNewRound();
}

void VarnGameManager::HostPickedAQuestion(const std::string& question) {
    _round.ApplyPostedQuestion(question, true);
}

void VarnGameManager::ApplyPostedQuestion(const std::string& question, bool dropFromDeck) {
    _round.ApplyPostedQuestion(question, dropFromDeck);
}

void VarnGameManager::ParticipantPickedAnAnswer(const std::string& answer, int participantID) {
    _round.ParticipantPickedAnAnswer(answer, participantID);
}

void VarnGameManager::HostHasToSelectAWinner() {
    _round.HostHasToSelectAWinner();
}

void VarnGameManager::HostNeedsToSelectAWinner() {
    _round.HostNeedsToSelectAWinner();
}

void VarnGameManager::OnPickedWinner(const std::string& answer, int winningID) {
    _round.OnPickedWinner(answer, winningID);
}

void VarnGameManager::CanStartNew() {
    _round.CanStartNew();
}

void VarnGameManager::ShowCountDownTimer(int timer) {
    _round.ShowCountDownTimer(timer);
}

void VarnGameManager::OnStartNewRound() {
    _round.OnStartNewRound();
}

void VarnGameManager::StopNewRoundCountdown() {
    _round.StopNewRoundCountdown();
}

void VarnGameManager::StartNextRound() {
    _round.StartNextRound();
}

void VarnGameManager::ShowScores() {
    _round.ShowScores();
}

void VarnGameManager::ShowAnsweredCards() {
    _round.ShowAnsweredCards();
}

void VarnGameManager::OnOpenQuestion() {
    _choice.OnOpenQuestion();
}

void VarnGameManager::OnPickedAQuestion() {
    _choice.OnPickedAQuestion();
}

void VarnGameManager::SelectedCard(const std::string& answer) {
    _choice.SelectedCard(answer);
}

std::optional<std::string> VarnGameManager::PendingAnswer() const {
    return _choice.PendingAnswer();
}

void VarnGameManager::SelectedWinner(const std::string& answer, int participantID) {
    _choice.SelectedWinner(answer, participantID);
}

void VarnGameManager::OnRejectAnswer() {
    _choice.OnRejectAnswer();
}

void VarnGameManager::OnConfirmAnswer() {
    _choice.OnConfirmAnswer();
}

void VarnGameManager::OnCustomQuestionSelected() {
    _choice.OnCustomQuestionSelected();
}

void VarnGameManager::OnCustomQuestionIsBeingEntered() {
    _choice.OnCustomQuestionIsBeingEntered();
}

void VarnGameManager::OnCustomQuestionEntered() {
    _choice.OnCustomQuestionEntered();
}

void VarnGameManager::OnCustomAnswerSelected() {
    _choice.OnCustomAnswerSelected();
}

void VarnGameManager::OnCustomAnswerIsBeingEntered() {
    _choice.OnCustomAnswerIsBeingEntered();
}

void VarnGameManager::OnCustomAnswerEntered() {
    _choice.OnCustomAnswerEntered();
}

void VarnGameManager::SeatLeftForComputer(int seat) {
    _presence.SeatLeftForComputer(seat);
}

void VarnGameManager::SeatCameBack(int seat, const std::string& backendID) {
    _presence.SeatCameBack(seat, backendID);
}

void VarnGameManager::ShowReconnecting(bool shown) {
    _presence.ShowReconnecting(shown);
}

void VarnGameManager::ResetScreens() {
    _setup.ResetScreens();
}

void VarnGameManager::OnNoOfPlayersSliderValueChange() {
    _setup.OnNoOfPlayersSliderValueChange();
}

void VarnGameManager::OnCreatePrivateRoom() {
    _setup.OnCreatePrivateRoom();
}

void VarnGameManager::OnJoinPrivateRoom() {
    _setup.OnJoinPrivateRoom();
}

void VarnGameManager::OnPlay() {
    _setup.OnPlay();
}

void VarnGameManager::GenerateRoomCode() {
    _setup.GenerateRoomCode();
}

void VarnGameManager::OnJoin() {
    _setup.OnJoin();
}

void VarnGameManager::OnCancelPrivateRoom() {
    _setup.OnCancelPrivateRoom();
}

void VarnGameManager::BackToJoinScreen() {
    _setup.BackToJoinScreen();
}

void VarnGameManager::OnCreatedRoom() {
    _setup.OnCreatedRoom();
}

void VarnGameManager::ShowCardLanguage(const std::string& language) {
    _setup.ShowCardLanguage(language);
}

void VarnGameManager::ShowNumberOfPlayers(int numberOfPlayers) {
    _setup.ShowNumberOfPlayers(numberOfPlayers);
}

void VarnGameManager::ShareRoomCode() {
    _setup.ShareRoomCode();
}

void VarnGameManager::OnQuitToHome() {
    _setup.OnQuitToHome();
}

bool VarnGameManager::OnBackButton() {
    return _setup.OnBackButton();
}

void VarnGameManager::LoadFakePlayersAndStartMatch() {
    _computer.LoadFakePlayersAndStartMatch();
}

engine::Routine VarnGameManager::PickAQuestionForAI() {
    return _computer.PickAQuestionForAI();
}

engine::Routine VarnGameManager::PickARandomAnswerForAI(int playerID) {
    return _computer.PickARandomAnswerForAI(playerID);
}

engine::Routine VarnGameManager::PickAWinnerForAI() {
    return _computer.PickAWinnerForAI();
}

void VarnGameManager::PlayAIAfterADelay() {
    _computer.PlayAIAfterADelay();
}

void VarnGameManager::CallAIAfterASmallDelay() {
    _computer.CallAIAfterASmallDelay();
}

void VarnGameManager::ContinueAITurn(int playerID) {
    _computer.ContinueAITurn(playerID);
}

void VarnGameManager::TakeOverPendingMoves() {
    _computer.TakeOverPendingMoves();
}

void VarnGameManager::StartTimer() {
    _timer.StartTimer();
}

void VarnGameManager::StopTimer() {
    _timer.StopTimer();
}

void VarnGameManager::HandleTimer(float deltaTime) {
    _timer.HandleTimer(deltaTime);
}

void VarnGameManager::DisplayTimer() {
    _timer.DisplayTimer();
}

void VarnGameManager::OnTimeOut() {
    _timer.OnTimeOut();
}

void VarnGameManager::OnTimedOut() {
    _timer.OnTimedOut();
}

std::string VarnGameManager::GetPlayerData() const {
    return _restore.GetPlayerData();
}

std::string VarnGameManager::GetAnswersGiven() const {
    return _restore.GetAnswersGiven();
}

std::string VarnGameManager::GetLatestGameState() const {
    return _restore.GetLatestGameState();
}

bool VarnGameManager::ParsePlayerData(std::string_view playersData) {
    return _restore.ParsePlayerData(playersData);
}

bool VarnGameManager::ParseAnswersGiven(std::string_view answerPosted) {
    return _restore.ParseAnswersGiven(answerPosted);
}

MatchRestore::Shortfall VarnGameManager::HandShortfall(std::string_view latestGameData) const {
    return _restore.HandShortfall(latestGameData);
}

bool VarnGameManager::ParseLatestGameData(std::string_view latestGameData) {
    return _restore.ParseLatestGameData(latestGameData);
}

void VarnGameManager::ParseTimerIndicatorChanges() {
    _restore.ParseTimerIndicatorChanges();
}

void VarnGameManager::ParseGameStateChanges() {
    _restore.ParseGameStateChanges();
}

std::string VarnGameManager::GetStanding(int score, const PlayerDetails& player) const {
    return _result.GetStanding(score, player);
}

const PlayerDetails& VarnGameManager::GetHighestPlayer() const {
    return _result.GetHighestPlayer();
}

void VarnGameManager::ShowResultScreen() {
    _result.ShowResultScreen();
}

void VarnGameManager::ContinueToMainMenu() {
    _result.ContinueToMainMenu();
}

void VarnGameManager::OnAddFriend(int participantID) {
    _social.OnAddFriend(participantID);
}

void VarnGameManager::OnToggleMute(ProfileHandler* profile) {
    _social.OnToggleMute(profile);
}

void VarnGameManager::OnRequestAudioPermission() {
    _social.OnRequestAudioPermission();
}

void VarnGameManager::CacheParticipant(const std::string& voicePlayerID, const std::string& voicePlayer) {
    _social.CacheParticipant(voicePlayerID, voicePlayer);
}

void VarnGameManager::OnGrantedPermission() {
    _social.OnGrantedPermission();
}

void VarnGameManager::StartVoiceChat() {
    _social.StartVoiceChat();
}

void VarnGameManager::StopVoiceChat() {
    _social.StopVoiceChat();
}

void VarnGameManager::OnShowVoiceChatPermissionDialog() {
    _social.OnShowVoiceChatPermissionDialog();
}

void VarnGameManager::OnUserDeniedPermission() {
    _social.OnUserDeniedPermission();
}

void VarnGameManager::OnUserDeniedPermissionAndDontAskAgain() {
    _social.OnUserDeniedPermissionAndDontAskAgain();
}

}  // namespace varn
