#include "src/match/VarnGameManager.h"

#include <algorithm>
#include <random>

#include "engine/anim/TweenRunner.h"
#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/platform/DeviceServices.h"
#include "engine/platform/Localization.h"
#include "engine/platform/Resources.h"
#include "engine/platform/SettingsStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "src/backend/BackendManager.h"
#include "src/match/AnswersHandler.h"
#include "src/match/FakeMultiplayerHandler.h"
#include "src/match/GameSnapshot.h"
#include "src/match/MatchTexts.h"
#include "src/match/NewRoundHandler.h"
#include "src/match/ProfileHandler.h"
#include "src/match/RoomCode.h"
#include "src/match/Standings.h"
#include "src/match/TypedCards.h"
#include "src/match/UIGameOverPanel.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/GameManager.h"
#include "src/player/Notices.h"
#include "src/player/PlayerProfile.h"
#include "src/util/ExtensionUtils.h"

#include "src/match/GameSceneUIController.h"
#include "src/match/SoundManager.h"

namespace varn {

// The match scene's behaviours are registered here, in the object file that every user of the
// match links, so that none of them is dropped by the linker.
VARN_REGISTER_BEHAVIOUR(VarnGameManager);
VARN_REGISTER_BEHAVIOUR(ProfileHandler);
VARN_REGISTER_BEHAVIOUR(AnswersHandler);
VARN_REGISTER_BEHAVIOUR(NewRoundHandler);
VARN_REGISTER_BEHAVIOUR(FakeMultiplayerHandler);
VARN_REGISTER_BEHAVIOUR(UIGameOverPanel);

using namespace match_texts;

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
    SetupScreen = &RequireNode("/Canvas/SetupScreen");
    ConnectScreen = &RequireNode("/Canvas/ConnectScreen");
    CreateOrJoinScreen = &RequireNode("/Canvas/CreateOrJoinScreen");
    JoinRoomScreen = &RequireNode("/Canvas/JoinRoomScreen");
    PrivateRoomScreen = &RequireNode("/Canvas/PrivateRoomScreen");
    GameScreen = &RequireNode("/Canvas/GameScreen");
    ResultScreen = &RequireNode("/Canvas/ResultScreen");
    ReconnectingScreen = &RequireNode("/Canvas/ReconnectingScreen");

    TipObject = &RequireNode("/Canvas/GameScreen/Tip");
    TipTextLabel = &Require<engine::Label>("/Canvas/GameScreen/Tip/TipText");
    TimerLabel = &Require<engine::Label>("/Canvas/GameScreen/TimerLabel");
    QuestionBank = &RequireNode("/Canvas/GameScreen/QuestionBank");
    QuestionCardObject = &RequireNode("/Canvas/GameScreen/QuestionCard");
    QuestionCardTextLabel = &Require<engine::Label>("/Canvas/GameScreen/QuestionCard/Text");
    QuestionCardOptions = &RequireNode("/Canvas/GameScreen/QuestionCard/Options");
    QuestionInputField =
        &Require<engine::InputField>("/Canvas/GameScreen/QuestionCard/Options/QuestionInputField");
    PremadeButtonObject = &RequireNode("/Canvas/GameScreen/QuestionCard/Options/PremadeButton");
    AnswerCardObject = &RequireNode("/Canvas/GameScreen/AnswerCard");
    AnswersScrollView = &RequireNode("/Canvas/GameScreen/AnswersScrollView");
    AnswersParent = &RequireNode("/Canvas/GameScreen/AnswersScrollView/Viewport/Content");
    AnswerInputField = &Require<engine::InputField>("/Canvas/GameScreen/AnswersScrollView/AnswerInputField");
    // Typed cards show how much room is left.
    MatchScreenLook::AttachLengthCounter(*QuestionInputField);
    MatchScreenLook::AttachLengthCounter(*AnswerInputField);
    AnsweredScrollView = &RequireNode("/Canvas/GameScreen/AnsweredScrollView");
    AnsweredParent = &RequireNode("/Canvas/GameScreen/AnsweredScrollView/Viewport/Content");
    AnswerCardTemplate = &RequireNode("/Canvas/GameScreen/AnswerCardTemplate");
    if (!AnswerCardTemplate->GetComponent<AnswersHandler>())
        ThrowMissing("/Canvas/GameScreen/AnswerCardTemplate", "has no AnswersHandler");
    AnswerConfirmScreen = &RequireNode("/Canvas/GameScreen/AnswerConfirmScreen");
    AnswerLabelInConfirmationScreen =
        &Require<engine::Label>("/Canvas/GameScreen/AnswerConfirmScreen/Card/AnswerLabel");
    SubmitOrConfirmButtonLabel =
        &Require<engine::Label>("/Canvas/GameScreen/AnswerConfirmScreen/SubmitButton/Label");
    CustomAnswerButton = &RequireNode("/Canvas/GameScreen/AnswerConfirmScreen/CustomAnswerButton");
    CustomAnswerEditIcon = &RequireNode("/Canvas/GameScreen/AnswerConfirmScreen/Card/CustomAnswerEditIcon");
    NewRoundButton = &RequireNode("/Canvas/GameScreen/NewRoundButton");

    NoOfPlayersSlider = &Require<engine::Slider>("/Canvas/SetupScreen/NoOfPlayersSlider");
    NoOfPlayersTL = &Require<engine::Label>("/Canvas/SetupScreen/NoOfPlayersTL");
    SetupPlayButtonLabel = &Require<engine::Label>("/Canvas/SetupScreen/PlayButton/Label");
    RoomCodeInputField = &Require<engine::InputField>("/Canvas/JoinRoomScreen/RoomCodeInputField");
    PrivateRoomStatusMessage = &Require<engine::Label>("/Canvas/PrivateRoomScreen/PrivateRoomStatusMessage");
    ShareButton = &RequireNode("/Canvas/PrivateRoomScreen/ShareButton");
    CancelRoomButton = &RequireNode("/Canvas/PrivateRoomScreen/CancelButton");
    PrivateRoomInviteList = &RequireNode("/Canvas/PrivateRoomScreen/PrivateRoomInviteList");
    JoinedRoomToast = &RequireNode("/Canvas/PrivateRoomScreen/JoinedRoomToast");
    JoinedRoomNoLabel =
        &Require<engine::Label>("/Canvas/PrivateRoomScreen/JoinedRoomToast/JoinedRoomNoLabel");
    RoomCodeToast = &RequireNode("/Canvas/PrivateRoomScreen/RoomCodeToast");
    RoomCodeLabel = &Require<engine::Label>("/Canvas/PrivateRoomScreen/RoomCodeToast/RoomCodeLabel");
    CardLanguageToast = &RequireNode("/Canvas/PrivateRoomScreen/CardLanguageToast");
    CardLanguageLabel =
        &Require<engine::Label>("/Canvas/PrivateRoomScreen/CardLanguageToast/CardLanguageLabel");

    YouWonHeaderObject = &RequireNode("/Canvas/ResultScreen/YouWonHeader");
    YouLostHeaderObject = &RequireNode("/Canvas/ResultScreen/YouLostHeader");

    Host = &Require<ProfileHandler>("/Canvas/GameScreen/Table/Host");
    Participants.clear();
    for (int i = 0; i < kMaxPlayers - 1; ++i)
        Participants.push_back(
            &Require<ProfileHandler>("/Canvas/GameScreen/Table/Participant" + std::to_string(i)));
    LocalProfile = &Require<ProfileHandler>("/Canvas/ResultScreen/LocalProfile");
    RemoteProfiles.clear();
    for (int i = 0; i < kMaxPlayers - 1; ++i)
        RemoteProfiles.push_back(
            &Require<ProfileHandler>("/Canvas/ResultScreen/RemoteProfiles/Remote" + std::to_string(i)));
    for (ProfileHandler* tile : Participants) tile->VarnGame = this;
    {
        std::vector<engine::Node*> seats, results;
        for (ProfileHandler* tile : Participants) seats.push_back(&tile->node());
        for (ProfileHandler* tile : RemoteProfiles) results.push_back(&tile->node());
        _seatRow.Capture(std::move(seats));
        _resultRow.Capture(std::move(results));
    }
    Host->VarnGame = this;
    Host->Resolve();
    for (ProfileHandler* tile : Participants) tile->Resolve();
    LocalProfile->Resolve();
    for (ProfileHandler* tile : RemoteProfiles) tile->Resolve();

    BindButton("/Canvas/SetupScreen/PlayButton", &VarnGameManager::OnPlay);
    BindButton("/Canvas/CreateOrJoinScreen/CreateButton", &VarnGameManager::OnCreatePrivateRoom);
    BindButton("/Canvas/CreateOrJoinScreen/JoinButton", &VarnGameManager::OnJoinPrivateRoom);
    BindButton("/Canvas/JoinRoomScreen/JoinButton", &VarnGameManager::OnJoin);
    BindButton("/Canvas/PrivateRoomScreen/ShareButton", &VarnGameManager::ShareRoomCode);
    BindButton("/Canvas/PrivateRoomScreen/CancelButton", &VarnGameManager::OnCancelPrivateRoom);
    BindButton("/Canvas/GameScreen/QuestionBank", &VarnGameManager::OnOpenQuestion);
    BindButton("/Canvas/GameScreen/QuestionCard/Options/SendButton", &VarnGameManager::OnPickedAQuestion);
    BindButton("/Canvas/GameScreen/QuestionCard/Options/PremadeButton", &VarnGameManager::OnOpenQuestion);
    BindButton("/Canvas/GameScreen/AnswerConfirmScreen/SubmitButton", &VarnGameManager::OnConfirmAnswer);
    BindButton("/Canvas/GameScreen/AnswerConfirmScreen/CancelButton", &VarnGameManager::OnRejectAnswer);
    BindButton("/Canvas/GameScreen/AnswerConfirmScreen/CustomAnswerButton", &VarnGameManager::OnWriteMyOwn);
    BindButton("/Canvas/ResultScreen/ContinueButton", &VarnGameManager::ContinueToMainMenu);
    BindButton("/Canvas/ResultScreen/QuitButton", &VarnGameManager::OnQuitToHome);

    _subscriptions.push_back(
        NoOfPlayersSlider->onValueChanged.Subscribe([this](float) { OnNoOfPlayersSliderValueChange(); }));
    _subscriptions.push_back(
        QuestionInputField->onSelect.Subscribe([this](const std::string&) { OnCustomQuestionSelected(); }));
    _subscriptions.push_back(QuestionInputField->onValueChanged.Subscribe(
        [this](const std::string&) { OnCustomQuestionIsBeingEntered(); }));
    _subscriptions.push_back(
        QuestionInputField->onEndEdit.Subscribe([this](const std::string&) { OnCustomQuestionEntered(); }));
    _subscriptions.push_back(
        AnswerInputField->onSelect.Subscribe([this](const std::string&) { OnCustomAnswerSelected(); }));
    _subscriptions.push_back(AnswerInputField->onValueChanged.Subscribe(
        [this](const std::string&) { OnCustomAnswerIsBeingEntered(); }));
    _subscriptions.push_back(
        AnswerInputField->onEndEdit.Subscribe([this](const std::string&) { OnCustomAnswerEntered(); }));

    if (GameManager* manager = GameManager::instance()) manager->varnGameManager = this;
}

void VarnGameManager::BindButton(std::string_view path, void (VarnGameManager::*action)()) {
    auto& button = Require<engine::Button>(path);
    _subscriptions.push_back(button.onClick.Subscribe([this, action] { (this->*action)(); }));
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
    _subscriptions.clear();
    // Leaving the match scene leaves its voice channel too (the tiles are going with it).
    _social.StopVoiceChat(false);
}

// ---------------------------------------------------------------------------------------------
// Small helpers

void VarnGameManager::SetActive(engine::Node* node, bool active) {
    if (node) node->SetActive(active);
}

std::string VarnGameManager::Text(LKeys key, std::initializer_list<std::string_view> values) const {
    return Game::FillLocTxt(app()->localization().Get(LKeyName(key)), values);
}

void VarnGameManager::SetTip(const std::string& text) {
    _table.SetTip(text);
}

void VarnGameManager::SetQuestionCardText(const std::string& text) {
    _questionOnCard = text;
    QuestionCardTextLabel->SetText(text);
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
// Model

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

// ---------------------------------------------------------------------------------------------
// Round flow

void VarnGameManager::OnMatchStart() {
    // Every human device that sees the last seat ready announces the start, so the start
    // arrives once per human device. Only the first one starts the match: a later one would
    // reset a round already under way on this device (and reshuffle the decks on the first
    // Czar's device after the others had dealt from them).
    if (_matchStarted) return;
    _matchStarted = true;
    Match.Phase = MatchPhase::Playing;
    SetActive(SetupScreen, false);
    SetActive(ConnectScreen, false);
    SetActive(CreateOrJoinScreen, false);
    SetActive(JoinRoomScreen, false);
    SetActive(PrivateRoomScreen, false);
    SetActive(GameScreen, true);
    for (int i = 0; i < static_cast<int>(Participants.size()); ++i)
        SetActive(&Participants[static_cast<std::size_t>(i)]->node(), i < NumberOfPlayers - 1);
    _seatRow.Arrange(NumberOfPlayers - 1);
    OnNewRound();
    // The permission was asked before the room was sought; nothing opens over the round.
    _social.StartVoiceChat();
}

void VarnGameManager::OnNewRound() {
    CurrentGameState = GameState::HostHasToPickAQuestion;
    RoundNumber = 0;
    StartTimer();
    SetActive(TipObject, true);
    if (IsHost()) {
        SetActive(QuestionBank, true);
        LoadQuestions();
        LoadAnswers();
        Network->Send(MatchCall::ShareQuestionsToParticipants, {GetQuestions()});
        Network->Send(MatchCall::ShareAnswersToParticipants, {GetAnswers()});
        GenerateAnswerCards();
        SetTip(kTipCzarFirstRound);
    } else {
        SetActive(QuestionBank, false);
        SetTip(kTipWaitCzarFirstRound);
        InvokeDelayed("CheckDecksArrived", kDeckCheckSeconds, [this] { CheckDecksArrived(); });
    }
    ShowHostIndicators();
    ShowAnsweredIndicators();
    Network->OnInvokeNewRound();
}

void VarnGameManager::OnOpenQuestion() {
    PlayTap();
    SetTip("");
    SetActive(QuestionBank, false);
    QuestionInputField->SetTextWithoutNotify("");
    SetActive(QuestionCardObject, true);
    SetQuestionCardText(Questions.empty() ? std::string() : Questions.front());
    SetActive(PremadeButtonObject, false);
    SetActive(QuestionCardOptions, true);
}

void VarnGameManager::OnPickedAQuestion() {
    PlayTap();
    // The card as the Czar composed it: the deck's next question or the typed one.
    const std::string question = typed_cards::StarBadWords(_questionOnCard);
    if (question != _questionOnCard) SetQuestionCardText(question);
    if (question.empty()) {
        ShowAlert(Text(kOops.key), Text(kEmptyText.key), false);
        return;
    }
    Match.ApplyQuestion(question);
    StartTimer();
    SetActive(QuestionCardOptions, false);
    SetActive(QuestionBank, false);
    SetActive(QuestionCardObject, true);
    PickAQuestion();
    Network->Send(MatchCall::PickedAQuestion, {question});
    SetTip(kTipWaitOthers);
    ClearAnsweredScrollView();
    SetActive(AnsweredScrollView, true);
    InvokeDelayed("PlayAIAfterADelay", 0.1, [this] { PlayAIAfterADelay(); });
}

void VarnGameManager::HostPickedAQuestion(const std::string& question) {
    ApplyPostedQuestion(question, true);
}

void VarnGameManager::ApplyPostedQuestion(const std::string& question, bool dropFromDeck) {
    Match.ApplyQuestion(question);
    StartTimer();
    SetActive(QuestionCardObject, true);
    SetQuestionCardText(question);
    SetActive(QuestionCardOptions, false);
    SetActive(QuestionBank, false);
    if (dropFromDeck) Match.DropQuestion(question);
    SetTip(kTipBestAnswer);
    ShowHand();
    ClearAnsweredScrollView();
    InvokeDelayed("CallAIAfterASmallDelay", 0.1, [this] { CallAIAfterASmallDelay(); });
}

void VarnGameManager::SelectedCard(const std::string& answer) {
    PlayTap();
    SetActive(AnswerConfirmScreen, true);
    AnswerLabelInConfirmationScreen->SetText(answer);
    SelectedAnswer = answer;
    SetActive(CustomAnswerButton, true);
    SetActive(CustomAnswerEditIcon, true);
    SubmitOrConfirmButtonLabel->SetText(Text(LKeys::SUBMITCAPS));
}

std::optional<std::string> VarnGameManager::PendingAnswer() const {
    std::string text = AnswerConfirmScreen->activeSelf() ? AnswerLabelInConfirmationScreen->text()
                                                         : AnswerInputField->text();
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    if (!GameSnapshot::IsTransportableAnswer(text)) return std::nullopt;
    return text;
}

void VarnGameManager::SelectedWinner(const std::string& answer, int participantID) {
    SetActive(AnswerConfirmScreen, true);
    AnswerLabelInConfirmationScreen->SetText(answer);
    SelectedAnswer = answer;
    SelectedParticipantID = participantID;
    SetActive(CustomAnswerButton, false);
    SetActive(CustomAnswerEditIcon, false);
    SubmitOrConfirmButtonLabel->SetText(Text(LKeys::CONFIRMCAPS));
}

void VarnGameManager::OnRejectAnswer() {
    PlayTap();
    SetActive(AnswerConfirmScreen, false);
}

void VarnGameManager::OnConfirmAnswer() {
    PlayTap();
    switch (CurrentGameState) {
        case GameState::PlayersYetToSubmitAnswers: {
            if (IsHost()) return;  // the Czar has no answer to give
            if (SelectedAnswer.empty()) {
                ShowAlert(Text(kOops.key), Text(kEmptyText.key), false);
                return;
            }
            if (!GameSnapshot::IsTransportableAnswer(SelectedAnswer)) {
                ShowAlert(Text(kOops.key), std::string(GameSnapshot::TransportRefusalMessage), false);
                return;
            }
            SelectedAnswer = typed_cards::StarBadWords(SelectedAnswer);
            CurrentGameState = GameState::WaitingForOthersToAnswer;
            SetActive(AnswerConfirmScreen, false);
            SetTip(kTipWaitOthers);
            SetActive(AnswersScrollView, false);
            SetActive(AnsweredScrollView, true);
            Network->Send(MatchCall::PickedAnswer, {SelectedAnswer, MyLocalTurn});
            return;
        }
        case GameState::HostHasToDecideWinner: {
            if (!IsHost() || !IsSeat(SelectedParticipantID)) return;
            SetActive(AnswerConfirmScreen, false);
            SetActive(AnswersScrollView, false);
            const std::string answer = SelectedAnswer;
            const int winner = SelectedParticipantID;
            OnPickedWinner(answer, winner);
            Network->Send(MatchCall::PickedWinner, {answer, winner});
            return;
        }
        default:
            return;
    }
}

void VarnGameManager::ParticipantPickedAnAnswer(const std::string& answer, int participantID) {
    // One answer per seat and round, and never from the Czar's seat (MatchState::ApplyAnswer).
    if (Match.ApplyAnswer(participantID, answer) != PlayRefusal::None) {
        engine::Log::Warning("Answer from seat " + std::to_string(participantID) + " ignored");
        return;
    }
    AddAnsweredCard(answer, participantID);
    if (!Match.IsRoundComplete()) return;
    if (IsHost()) {
        HostHasToSelectAWinner();
    } else if (IsSeatAI(CzarSeat()) && IsMaster()) {
        HostNeedsToSelectAWinner();
        Network->Send(MatchCall::HostHasToSelectAWinner, {});
    } else {
        HostNeedsToSelectAWinner();
    }
}

void VarnGameManager::HostHasToSelectAWinner() {
    CurrentGameState = GameState::HostHasToDecideWinner;
    StartTimer();
    Network->Send(MatchCall::HostHasToSelectAWinner, {});
    SetTip(kTipBestAnswer);
}

void VarnGameManager::HostNeedsToSelectAWinner() {
    CurrentGameState = GameState::HostHasToDecideWinner;
    StartTimer();
    SetTip(kTipCzarDeciding);
    if (IsSeatAI(CzarSeat()) && IsMaster()) StartRoutine(PickAWinnerForAI());
}

void VarnGameManager::OnPickedWinner(const std::string& /*answer*/, int winningID) {
    // A verdict for a round whose winner is already declared (a repeated message) would score
    // twice; a seat number that is no seat of the match cannot score (MatchState::ApplyVerdict).
    if (Match.ApplyVerdict(winningID) != PlayRefusal::None) {
        engine::Log::Warning("Verdict for seat " + std::to_string(winningID) + " ignored");
        return;
    }
    StopTimer();
    const PlayerDetails& winner = Players[static_cast<std::size_t>(winningID)];
    if (ProfileHandler* tile = TileForSeat(winningID)) {
        SetActive(tile->WinnerIndicator, true);
        MatchScreenLook::PopIn(*tile, *tile->WinnerIndicator, {1, 1, 1});
        tile->ScoreLabel->SetText(ScoreText(winner.Score));
    }
    std::string tip;
    if (winningID == MyLocalTurn) {
        tip = Text(LKeys::YOUWONTHEROUND);
        PlayWin();
    } else {
        tip = Text(LKeys::NAMEWONTHEROUND, {winner.Name});
    }
    SetTip(tip);
    WinnerThisRoundText = tip;
    // After the last round the match ends whatever the scores: announce it like a win.
    if (Match.MatchEndsThisRound()) {
        const PlayerDetails& leader = GetHighestPlayer();
        WinnerThisRoundText = leader.ID == MyLocalTurn ? Text(LKeys::YOUWONTHEMATCH)
                                                       : Text(LKeys::NAMEWONTHEMATCH, {leader.Name});
    }
    // The answered area shows the model's answers in order.
    const auto cards = AnsweredCards();
    for (std::size_t i = 0; i < cards.size() && i < Match.AnswersPosted.size(); ++i)
        if (Match.AnswersPosted[i].participantID == Match.WinnerSeat) cards[i]->ShowWinner(true);
    ShowAnsweredIndicators();
    CanStartNew();
}

void VarnGameManager::CanStartNew() {
    Match.BetweenRounds = true;
    SetActive(NewRoundButton, true);
}

void VarnGameManager::ShowCountDownTimer(int timer) {
    if (CurrentGameState != GameState::WinnerDeclared) return;
    const bool ends = Match.MatchEndsThisRound();
    SetTip(WinnerThisRoundText + " " +
           Text(ends ? LKeys::GAMEENDSIN : LKeys::NEWROUNDSTARTSIN, {std::to_string(timer)}));
}

void VarnGameManager::OnStartNewRound() {
    StopNewRoundCountdown();
    if (IsMaster()) Network->Send(MatchCall::StartNextRound, {});
}

void VarnGameManager::StopNewRoundCountdown() {
    Match.BetweenRounds = false;
    SetActive(NewRoundButton, false);
}

void VarnGameManager::StartNextRound() {
    SetActive(NewRoundButton, false);
    const bool over = Match.AdvanceRound();
    SetActive(Host->WinnerIndicator, false);
    for (ProfileHandler* tile : Participants) SetActive(tile->WinnerIndicator, false);
    StartTimer();
    if (over) {
        StopTimer();
        ShowResultScreen();
        Network->OnInvokeNewRound();
        return;
    }
    if (IsHost()) {
        SetTip(kTipCzarNewRound);
        SetActive(QuestionBank, true);
        QuestionInputField->SetTextWithoutNotify("");
    } else {
        SetTip(kTipWaitQuestion);
        SetActive(QuestionBank, false);
    }
    SetActive(QuestionCardObject, false);
    SetActive(AnswerCardObject, false);
    SetActive(AnsweredScrollView, false);
    GenerateAnswerCards();
    if (IsMaster() && IsSeatAI(CzarSeat())) StartRoutine(PickAQuestionForAI());
    ShowHostIndicators();
    ShowAnsweredIndicators();
    Network->OnInvokeNewRound();
}

void VarnGameManager::ShowScores() {
    for (int i = 0; i < NumberOfPlayers; ++i)
        if (ProfileHandler* tile = TileForSeat(i))
            tile->ScoreLabel->SetText(ScoreText(Players[static_cast<std::size_t>(i)].Score));
}

void VarnGameManager::ShowAnsweredCards() {
    ClearAnsweredScrollView();
    for (const PostedAnswer& answer : Match.AnswersPosted)
        AddAnsweredCard(answer.answer, answer.participantID);
}

void VarnGameManager::ShowReconnecting(bool shown) {
    Match.Reconnecting = shown;
    SetActive(ReconnectingScreen, shown);
}

namespace {
std::string WithName(std::string text, const std::string& name) {
    if (const auto at = text.find("{name}"); at != std::string::npos) text.replace(at, 6, name);
    return text;
}
}  // namespace

void VarnGameManager::SeatLeftForComputer(int seat) {
    if (!IsSeat(seat)) return;
    PlayerDetails& player = Players[static_cast<std::size_t>(seat)];
    player.IsAI = true;
    // The others are told, and the seat says who plays it now.
    ShowToast(WithName(Text(LKeys::PLAYERLEFTCOMPUTERPLAYS), player.Name));
    if (ProfileHandler* tile = ParticipantTileForSeat(seat)) {
        SetActive(tile->MicObject, false);
        SetActive(tile->AddButtonObject, false);
        tile->SetComputerMark(true, Game::GetLocTxt(LKeys::COMPUTERSEAT));
    }
    ContinueAITurn(seat);
}

void VarnGameManager::SeatCameBack(int seat, const std::string& backendID) {
    if (!IsSeat(seat)) return;
    PlayerDetails& player = Players[static_cast<std::size_t>(seat)];
    ProfileHandler* marked = ParticipantTileForSeat(seat);
    // The master hands the seat back before the state goes out, so the mark tells as well.
    if (player.IsAI || (marked && marked->ComputerMark && marked->ComputerMark->activeSelf()))
        ShowToast(WithName(Text(LKeys::PLAYERISBACK), player.Name));
    player.IsAI = false;
    if (ProfileHandler* tile = marked) {
        tile->SetComputerMark(false, "");
        bool isFriend = false;
        if (const auto* backend = BackendManager::instance()) {
            const auto& friends = backend->FriendsBackendIDs;
            isFriend = std::find(friends.begin(), friends.end(), backendID) != friends.end();
        }
        SetActive(tile->AddButtonObject, !backendID.empty() && !isFriend);
    }
}

// ---------------------------------------------------------------------------------------------
// Typed cards

void VarnGameManager::OnCustomQuestionSelected() {
    PlayTap();
    OnCustomQuestionIsBeingEntered();
}

void VarnGameManager::OnCustomQuestionIsBeingEntered() {
    DropEmoji(*QuestionInputField);
    SetActive(QuestionCardObject, true);
    SetQuestionCardText(QuestionInputField->text());
    SetActive(PremadeButtonObject, true);
}

void VarnGameManager::OnCustomQuestionEntered() {
    OnCustomQuestionIsBeingEntered();
}

void VarnGameManager::OnCustomAnswerSelected() {
    PlayTap();
    OnCustomAnswerIsBeingEntered();
}

void VarnGameManager::OnCustomAnswerIsBeingEntered() {
    // Once the answer is in (or the time ran out) the field's late edits open nothing.
    if (CurrentGameState != GameState::PlayersYetToSubmitAnswers || IsHost()) return;
    DropEmoji(*AnswerInputField);
    SetActive(AnswerConfirmScreen, true);
    AnswerLabelInConfirmationScreen->SetText(AnswerInputField->text());
    // The panel may still say what the last Czar's pick said.
    SubmitOrConfirmButtonLabel->SetText(Text(LKeys::SUBMITCAPS));
}

void VarnGameManager::OnWriteMyOwn() {
    AnswerInputField->ActivateInputField();
    if (!AnswerInputField->isFocused()) OnCustomAnswerSelected();  // focus raised no select
}

bool VarnGameManager::DropEmoji(engine::InputField& field) {
    typed_cards::Cleaned cleaned = typed_cards::WithoutEmoji(field.text());
    if (!cleaned.removedEmoji) return false;
    field.SetTextWithoutNotify(std::move(cleaned.text));
    ShowToast(Text(LKeys::EMOJIREFUSED));
    return true;
}

void VarnGameManager::OnCustomAnswerEntered() {
    if (CurrentGameState != GameState::PlayersYetToSubmitAnswers || IsHost()) return;
    AnswerLabelInConfirmationScreen->SetText(AnswerInputField->text());
    SelectedCard(AnswerLabelInConfirmationScreen->text());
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
// The parts (MatchSetupFlow, ComputerPlayers, PhaseTimer, MatchRestore, MatchResultScreen, MatchSocial)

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
