#include "src/match/VarnGameManager.h"

#include <algorithm>
#include <random>

#include "engine/anim/TweenRunner.h"
#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/platform/DeviceServices.h"
#include "engine/platform/Localization.h"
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
#include "src/match/GameSnapshot.h"
#include "src/match/MatchTexts.h"
#include "src/match/NewRoundHandler.h"
#include "src/match/ProfileHandler.h"
#include "src/match/RoomCode.h"
#include "src/match/Standings.h"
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

namespace {

// Where the cards of an area go: rows of `perRow` cards, `cardSize` apart, from the top left.
engine::Vector2 CardPosition(int index, int perRow, engine::Vector2 step) {
    const int row = index / perRow;
    const int column = index % perRow;
    return {step.x * (static_cast<float>(column) + 0.5f), -step.y * (static_cast<float>(row) + 0.5f)};
}

// The place of the index-th card of the hand or of the answered area.
engine::Vector2 CardPlace(int index) {
    return CardPosition(index, 5, {104, 146});
}

}  // namespace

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
    PrivateRoomInviteList = &RequireNode("/Canvas/PrivateRoomScreen/PrivateRoomInviteList");
    JoinedRoomToast = &RequireNode("/Canvas/PrivateRoomScreen/JoinedRoomToast");
    JoinedRoomNoLabel =
        &Require<engine::Label>("/Canvas/PrivateRoomScreen/JoinedRoomToast/JoinedRoomNoLabel");
    RoomCodeToast = &RequireNode("/Canvas/PrivateRoomScreen/RoomCodeToast");
    RoomCodeLabel = &Require<engine::Label>("/Canvas/PrivateRoomScreen/RoomCodeToast/RoomCodeLabel");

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
    BindButton("/Canvas/GameScreen/QuestionBank", &VarnGameManager::OnOpenQuestion);
    BindButton("/Canvas/GameScreen/QuestionCard/Options/SendButton", &VarnGameManager::OnPickedAQuestion);
    BindButton("/Canvas/GameScreen/QuestionCard/Options/PremadeButton", &VarnGameManager::OnOpenQuestion);
    BindButton("/Canvas/GameScreen/AnswerConfirmScreen/SubmitButton", &VarnGameManager::OnConfirmAnswer);
    BindButton("/Canvas/GameScreen/AnswerConfirmScreen/CancelButton", &VarnGameManager::OnRejectAnswer);
    BindButton("/Canvas/GameScreen/AnswerConfirmScreen/CustomAnswerButton",
               &VarnGameManager::OnCustomAnswerSelected);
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
    if (EnableTimer) HandleTimer(static_cast<float>(app()->time().deltaTime()));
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

void VarnGameManager::SetTip(const std::string& text) {
    TipTextLabel->SetText(text);
    // An empty tip leaves no empty plate on the table.
    if (auto* plate = TipObject->GetComponent<engine::Image>()) {
        if (!_tipPlateColor) _tipPlateColor = plate->color();
        engine::Color color = *_tipPlateColor;
        if (text.empty()) color.a = 0;
        plate->SetColor(color);
    }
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
    return GameSnapshot::JoinShareText(Questions);
}

std::string VarnGameManager::GetAnswers() const {
    return GameSnapshot::JoinShareText(Answers);
}

void VarnGameManager::GenerateQuestions(std::string_view questionSyntax) {
    Questions = GameSnapshot::SplitShareText(questionSyntax);
}

void VarnGameManager::AnswersShared(std::string_view answerSyntax) {
    Answers = GameSnapshot::SplitShareText(answerSyntax);
}

bool VarnGameManager::HasWholeAnswerDeck() const {
    return Answers.size() >= static_cast<std::size_t>(MatchState::kHandSize * std::max(0, NumberOfPlayers));
}

bool VarnGameManager::HasWholeDecks() const {
    return !Questions.empty() && HasWholeAnswerDeck();
}

void VarnGameManager::CheckDecksArrived() {
    // A deck lost on the way (the first Czar dropped just after sending them) would leave this
    // device without cards for the whole match.
    if (Match.Phase != MatchPhase::Playing || HasWholeDecks()) return;
    // Off the room (a drop) the state asked for on the way back brings the request instead.
    if (Network->IsInRoom()) Network->AskForDecks();
    InvokeDelayed("CheckDecksArrived", kDeckCheckSeconds, [this] { CheckDecksArrived(); });
}

namespace {

// A deck resource: one card per line feed. Empty lines (a final line feed, a blank line) are
// not cards: an empty question cannot be posted and an empty answer cannot be submitted, so a
// time-out that drew one would stall the round for every device.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) entries.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

// The deck of the game's language ("fr/Questions"), else the English one.
std::vector<std::string> LoadDeck(engine::App& app, std::string_view name) {
    const std::string language = app.localization().currentLanguage();
    auto text = app.resources().LoadText(language + "/" + std::string(name));
    if (!text.ok()) {
        if (language != "en")
            engine::Log::Info("No " + std::string(name) + " deck for language " + language +
                              "; using English");
        text = app.resources().LoadText(name);
    }
    if (!text.ok()) {
        engine::Log::Error("Cannot load the card deck " + std::string(name) + ": " + text.error().message);
        return {};
    }
    return SplitLines(text.value());
}

}  // namespace

void VarnGameManager::LoadQuestions() {
    Questions = LoadDeck(*app(), "Questions");
    ExtensionUtils::Shuffle(Questions);
}

void VarnGameManager::LoadAnswers() {
    Answers = LoadDeck(*app(), "Answers");
    ExtensionUtils::Shuffle(Answers);
}

std::string VarnGameManager::PickAQuestion() {
    return Match.TakeQuestion();
}

void VarnGameManager::RemoveCards(engine::Node* parent) {
    // Last first; a destroyed card stays in the tree until the end of the frame, so it is
    // hidden at once and every count skips it.
    const auto& children = parent->children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        engine::Node& card = **it;
        if (card.IsDestroyed()) continue;
        card.SetActive(false);
        card.Destroy();
    }
}

void VarnGameManager::ClearAnswerScrollView() {
    AnswerInputField->SetTextWithoutNotify("");
    SetActive(AnswerConfirmScreen, false);
    RemoveCards(AnswersParent);
}

void VarnGameManager::ClearAnsweredScrollView() {
    RemoveCards(AnsweredParent);
    ShowAnsweredIndicators();
}

namespace {

std::vector<AnswersHandler*> CardsUnder(const engine::Node* parent) {
    std::vector<AnswersHandler*> cards;
    for (const auto& child : parent->children()) {
        if (child->IsDestroyed()) continue;
        if (auto* card = child->GetComponent<AnswersHandler>()) cards.push_back(card);
    }
    return cards;
}

}  // namespace

std::vector<AnswersHandler*> VarnGameManager::HandCards() const {
    return CardsUnder(AnswersParent);
}

std::vector<AnswersHandler*> VarnGameManager::AnsweredCards() const {
    return CardsUnder(AnsweredParent);
}

void VarnGameManager::AddHandCard(const std::string& answer) {
    const int index = static_cast<int>(HandCards().size());
    engine::Node& node = engine::Instantiate(*AnswerCardTemplate, *AnswersParent);
    node.SetName("Card" + std::to_string(index));
    node.rect().localScale = HalfScale;
    node.rect().anchoredPosition = CardPlace(index);
    node.SetActive(true);
    auto* card = node.GetComponent<AnswersHandler>();
    card->SetProperties(answer, this, -1, true);
    // Dealt in sight, the card rises into its place; a hand dealt out of sight rises when shown.
    if (AnswersScrollView->activeInHierarchy())
        MatchScreenLook::SlideIn(*card, node, node.rect().anchoredPosition, {0, -kDealRise},
                                 kDealInterval * index);
}

void VarnGameManager::ShowHand() {
    const bool wasShown = AnswersScrollView->activeSelf();
    SetActive(AnswersScrollView, true);
    if (wasShown) return;
    int index = 0;
    for (AnswersHandler* card : HandCards()) {
        app()->tweens().CancelAll(card);
        MatchScreenLook::SlideIn(*card, card->node(), CardPlace(index), {0, -kDealRise},
                                 kDealInterval * index);
        ++index;
    }
}

void VarnGameManager::AddAnsweredCard(const std::string& answer, int participantID) {
    const int index = static_cast<int>(AnsweredCards().size());
    engine::Node& node = engine::Instantiate(*AnswerCardTemplate, *AnsweredParent);
    node.SetName("Card" + std::to_string(index));
    node.rect().localScale = HalfScale;
    node.rect().anchoredPosition = CardPlace(index);
    node.SetActive(true);
    node.GetComponent<AnswersHandler>()->SetProperties(answer, this, participantID, false);
    ShowAnsweredIndicators();
}

void VarnGameManager::GenerateAnswerCards() {
    ClearAnswerScrollView();
    Match.DealHand();
    for (const std::string& answer : Match.Hand) AddHandCard(answer);
}

bool VarnGameManager::HasntAnsweredYet(int playerID) const {
    return !Match.HasAnswered(playerID);
}

ProfileHandler* VarnGameManager::ParticipantTileForSeat(int seat) const {
    if (!IsSeat(seat) || seat == MyLocalTurn) return nullptr;
    int index = seat - MyLocalTurn - 1;
    if (seat < MyLocalTurn) index += NumberOfPlayers;
    if (index < 0 || index >= static_cast<int>(Participants.size())) return nullptr;
    return Participants[static_cast<std::size_t>(index)];
}

ProfileHandler* VarnGameManager::TileForSeat(int seat) const {
    if (seat == MyLocalTurn) return Host;
    return ParticipantTileForSeat(seat);
}

void VarnGameManager::SetProfileDetails(int profileID, const std::string& profileName, int profilePhotoID,
                                        const std::string& profileBackendID) {
    if (profileID < 0 || profileID >= static_cast<int>(Players.size())) {
        engine::Log::Warning("Seat details for seat " + std::to_string(profileID) + " ignored: no such seat");
        return;
    }
    PlayerDetails& player = Players[static_cast<std::size_t>(profileID)];
    if (player.IsProfileSetup) return;
    player.ID = profileID;
    player.Name = profileName;
    player.PhotoID = profilePhotoID;
    player.Photo.clear();
    const auto& avatars = GameSkinData::gameSkin().currentGameData().guestAvatars;
    if (profilePhotoID >= 0 && profilePhotoID < static_cast<int>(avatars.size()))
        player.Photo = avatars[static_cast<std::size_t>(profilePhotoID)];
    player.Score = 0;
    player.BackendID = profileBackendID;
    player.IsProfileSetup = true;

    if (ProfileHandler* tile = TileForSeat(profileID)) {
        tile->NameLabel->SetText(profileName);
        // An avatar number outside the skin's list keeps the tile's default picture.
        if (!player.Photo.empty()) tile->PictureImage->SetSprite(player.Photo);
        tile->ParticipantID = profileID;
        tile->ScoreLabel->SetText("0");
        if (tile != Host) {
            bool isFriend = false;
            if (BackendManager* backend = BackendManager::instance()) {
                const auto& friends = backend->FriendsBackendIDs;
                isFriend = std::find(friends.begin(), friends.end(), profileBackendID) != friends.end();
            }
            SetActive(tile->AddButtonObject, !profileBackendID.empty() && !isFriend);
        }
    }
    if (AllProfilesSetup()) Network->Send(MatchCall::OnReadyForMatch, {MyLocalTurn});
}

bool VarnGameManager::AllProfilesSetup() const {
    return Match.AllProfilesSetup();
}

bool VarnGameManager::AllPlayersReadyForMatch() const {
    return Match.AllPlayersReadyForMatch();
}

void VarnGameManager::ShowAnsweredIndicators() {
    const bool answering = CurrentGameState == GameState::PlayersYetToSubmitAnswers ||
                           CurrentGameState == GameState::WaitingForOthersToAnswer ||
                           CurrentGameState == GameState::HostHasToDecideWinner;
    auto show = [&](ProfileHandler* tile) {
        if (tile->AnsweredIndicator)
            SetActive(tile->AnsweredIndicator,
                      answering && IsSeat(tile->ParticipantID) && !HasntAnsweredYet(tile->ParticipantID));
    };
    show(Host);
    for (ProfileHandler* tile : Participants) show(tile);
}

void VarnGameManager::ShowHostIndicators() {
    for (ProfileHandler* tile : Participants) SetActive(tile->HostIndicator, false);
    SetActive(Host->HostIndicator, false);
    if (ProfileHandler* czar = TileForSeat(CzarSeat())) SetActive(czar->HostIndicator, true);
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
    const std::string question = _questionOnCard;
    if (question.empty()) {
        ShowAlert(kOops, kEmptyText, false);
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
    SubmitOrConfirmButtonLabel->SetText("SUBMIT");
}

void VarnGameManager::SelectedWinner(const std::string& answer, int participantID) {
    SetActive(AnswerConfirmScreen, true);
    AnswerLabelInConfirmationScreen->SetText(answer);
    SelectedAnswer = answer;
    SelectedParticipantID = participantID;
    SetActive(CustomAnswerButton, false);
    SetActive(CustomAnswerEditIcon, false);
    SubmitOrConfirmButtonLabel->SetText("CONFIRM");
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
                ShowAlert(kOops, kEmptyText, false);
                return;
            }
            if (!GameSnapshot::IsTransportableAnswer(SelectedAnswer)) {
                ShowAlert(kOops, std::string(GameSnapshot::TransportRefusalMessage), false);
                return;
            }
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
        tip = "You won the round.";
        PlayWin();
    } else {
        tip = winner.Name + " won the round.";
    }
    SetTip(tip);
    WinnerThisRoundText = tip;
    // After the last round the match ends whatever the scores: announce it like a win.
    if (Match.MatchEndsThisRound()) {
        const PlayerDetails& leader = GetHighestPlayer();
        WinnerThisRoundText =
            (leader.ID == MyLocalTurn ? std::string("You") : leader.Name) + " won the match.";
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
    SetTip(WinnerThisRoundText + (ends ? " Game ends in <size=45>" : " New round starts in <size=45>") +
           std::to_string(timer) + "</size>.");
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

void VarnGameManager::SeatLeftForComputer(int seat) {
    if (!IsSeat(seat)) return;
    Players[static_cast<std::size_t>(seat)].IsAI = true;
    if (ProfileHandler* tile = ParticipantTileForSeat(seat)) {
        SetActive(tile->MicObject, false);
        SetActive(tile->AddButtonObject, false);
    }
    ContinueAITurn(seat);
}

void VarnGameManager::SeatCameBack(int seat, const std::string& backendID) {
    if (!IsSeat(seat)) return;
    Players[static_cast<std::size_t>(seat)].IsAI = false;
    if (ProfileHandler* tile = ParticipantTileForSeat(seat)) {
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
    SetActive(AnswerConfirmScreen, true);
    AnswerLabelInConfirmationScreen->SetText(AnswerInputField->text());
}

void VarnGameManager::OnCustomAnswerEntered() {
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

void VarnGameManager::BackToJoinScreen() {
    _setup.BackToJoinScreen();
}

void VarnGameManager::OnCreatedRoom() {
    _setup.OnCreatedRoom();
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
