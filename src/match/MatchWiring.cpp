/*
 * Ties the match scene to the engine object: looks up nodes and components by path, stores their
 * addresses in _game, prepares the player tiles, then subscribes _game's handlers to the widgets'
 * events. Bind runs these steps in a fixed order, because the later ones dereference pointers that
 * the earlier ones fill. The paths are a contract with the scene layout, so a node renamed or
 * moved there needs the same change here. Subscriptions collect in _subscriptions and last until
 * Unbind clears them.
 */
#include "src/match/MatchWiring.h"

#include "engine/app/App.h"
#include "engine/ui/Button.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "src/match/AnswersHandler.h"
#include "src/match/ProfileHandler.h"
#include "src/match/VarnGameManager.h"
#include "src/player/GameManager.h"

namespace varn {

// Connect reads the slider and both input fields that FindWidgets stores, so it cannot move ahead
// of it. Connect also appends to _subscriptions without clearing it, so a second Bind needs an
// Unbind first, or one click would run its action twice.
void MatchWiring::Bind() {
    FindWidgets();
    FindTiles();
    Connect();
    // Published last, so that code reaching the engine through GameManager finds its widgets and
    // tiles in place. Without a GameManager instance the scene is still fully wired and just this
    // link is skipped.
    if (GameManager* manager = GameManager::instance()) manager->varnGameManager = &_game;
}

// Screens and containers are kept as nodes, while labels, fields and the slider are kept as the
// component itself, so a node of the right name but without that component also counts as missing.
void MatchWiring::FindWidgets() {
    _game.SetupScreen = &_game.RequireNode("/Canvas/SetupScreen");
    _game.ConnectScreen = &_game.RequireNode("/Canvas/ConnectScreen");
    _game.CreateOrJoinScreen = &_game.RequireNode("/Canvas/CreateOrJoinScreen");
    _game.JoinRoomScreen = &_game.RequireNode("/Canvas/JoinRoomScreen");
    _game.PrivateRoomScreen = &_game.RequireNode("/Canvas/PrivateRoomScreen");
    _game.GameScreen = &_game.RequireNode("/Canvas/GameScreen");
    _game.ResultScreen = &_game.RequireNode("/Canvas/ResultScreen");
    _game.ReconnectingScreen = &_game.RequireNode("/Canvas/ReconnectingScreen");

    _game.TipObject = &_game.RequireNode("/Canvas/GameScreen/Tip");
    _game.TipTextLabel = &_game.Require<engine::Label>("/Canvas/GameScreen/Tip/TipText");
    _game.TimerLabel = &_game.Require<engine::Label>("/Canvas/GameScreen/TimerLabel");
    _game.QuestionBank = &_game.RequireNode("/Canvas/GameScreen/QuestionBank");
    _game.QuestionCardObject = &_game.RequireNode("/Canvas/GameScreen/QuestionCard");
    _game.QuestionCardTextLabel = &_game.Require<engine::Label>("/Canvas/GameScreen/QuestionCard/Text");
    _game.QuestionCardOptions = &_game.RequireNode("/Canvas/GameScreen/QuestionCard/Options");
    _game.QuestionInputField =
        &_game.Require<engine::InputField>("/Canvas/GameScreen/QuestionCard/Options/QuestionInputField");
    _game.PremadeButtonObject = &_game.RequireNode("/Canvas/GameScreen/QuestionCard/Options/PremadeButton");
    _game.AnswerCardObject = &_game.RequireNode("/Canvas/GameScreen/AnswerCard");
    _game.AnswersScrollView = &_game.RequireNode("/Canvas/GameScreen/AnswersScrollView");
    _game.AnswersParent = &_game.RequireNode("/Canvas/GameScreen/AnswersScrollView/Viewport/Content");
    _game.AnswerInputField =
        &_game.Require<engine::InputField>("/Canvas/GameScreen/AnswersScrollView/AnswerInputField");
    // Typed cards show how much room is left.
    MatchScreenLook::AttachLengthCounter(*_game.QuestionInputField);
    // The counter is attached through a dereferenced pointer, so this has to stay below the lookup
    // of the same field.
    MatchScreenLook::AttachLengthCounter(*_game.AnswerInputField);
    _game.AnsweredScrollView = &_game.RequireNode("/Canvas/GameScreen/AnsweredScrollView");
    _game.AnsweredParent = &_game.RequireNode("/Canvas/GameScreen/AnsweredScrollView/Viewport/Content");
    _game.AnswerCardTemplate = &_game.RequireNode("/Canvas/GameScreen/AnswerCardTemplate");
    // RequireNode proves just that the node exists. Checking the component here reports a broken
    // template by its path during Bind, instead of at the first use of its handler in the middle
    // of a match.
    if (!_game.AnswerCardTemplate->GetComponent<AnswersHandler>())
        _game.ThrowMissing("/Canvas/GameScreen/AnswerCardTemplate", "has no AnswersHandler");
    _game.AnswerConfirmScreen = &_game.RequireNode("/Canvas/GameScreen/AnswerConfirmScreen");
    _game.AnswerLabelInConfirmationScreen =
        &_game.Require<engine::Label>("/Canvas/GameScreen/AnswerConfirmScreen/Card/AnswerLabel");
    _game.SubmitOrConfirmButtonLabel =
        &_game.Require<engine::Label>("/Canvas/GameScreen/AnswerConfirmScreen/SubmitButton/Label");
    // Kept as a node here, while Connect looks up the Button at the same path to subscribe to its
    // click. The path is therefore written twice, and both places must change together; the same
    // holds for QuestionBank, PremadeButton, ShareButton and the private room's CancelButton.
    _game.CustomAnswerButton =
        &_game.RequireNode("/Canvas/GameScreen/AnswerConfirmScreen/CustomAnswerButton");
    _game.CustomAnswerEditIcon =
        &_game.RequireNode("/Canvas/GameScreen/AnswerConfirmScreen/Card/CustomAnswerEditIcon");
    _game.NewRoundButton = &_game.RequireNode("/Canvas/GameScreen/NewRoundButton");

    // Connect subscribes to this slider's onValueChanged, so it must be set before Connect runs.
    _game.NoOfPlayersSlider = &_game.Require<engine::Slider>("/Canvas/SetupScreen/NoOfPlayersSlider");
    _game.NoOfPlayersTL = &_game.Require<engine::Label>("/Canvas/SetupScreen/NoOfPlayersTL");
    _game.SetupPlayButtonLabel = &_game.Require<engine::Label>("/Canvas/SetupScreen/PlayButton/Label");
    _game.RoomCodeInputField =
        &_game.Require<engine::InputField>("/Canvas/JoinRoomScreen/RoomCodeInputField");
    _game.PrivateRoomStatusMessage =
        &_game.Require<engine::Label>("/Canvas/PrivateRoomScreen/PrivateRoomStatusMessage");
    _game.ShareButton = &_game.RequireNode("/Canvas/PrivateRoomScreen/ShareButton");
    _game.CancelRoomButton = &_game.RequireNode("/Canvas/PrivateRoomScreen/CancelButton");
    _game.PrivateRoomInviteList = &_game.RequireNode("/Canvas/PrivateRoomScreen/PrivateRoomInviteList");
    _game.JoinedRoomToast = &_game.RequireNode("/Canvas/PrivateRoomScreen/JoinedRoomToast");
    _game.JoinedRoomNoLabel =
        &_game.Require<engine::Label>("/Canvas/PrivateRoomScreen/JoinedRoomToast/JoinedRoomNoLabel");
    _game.JoinedRoomNamesLabel =
        &_game.Require<engine::Label>("/Canvas/PrivateRoomScreen/JoinedRoomToast/JoinedNames");
    _game.RoomCodeToast = &_game.RequireNode("/Canvas/PrivateRoomScreen/RoomCodeToast");
    _game.RoomCodeLabel =
        &_game.Require<engine::Label>("/Canvas/PrivateRoomScreen/RoomCodeToast/RoomCodeLabel");
    _game.CardLanguageToast = &_game.RequireNode("/Canvas/PrivateRoomScreen/CardLanguageToast");
    _game.CardLanguageLabel =
        &_game.Require<engine::Label>("/Canvas/PrivateRoomScreen/CardLanguageToast/CardLanguageLabel");

    _game.YouWonHeaderObject = &_game.RequireNode("/Canvas/ResultScreen/YouWonHeader");
    _game.YouLostHeaderObject = &_game.RequireNode("/Canvas/ResultScreen/YouLostHeader");
}

// Fills the two tile lists, one for the table and one for the result screen. Each holds
// kMaxPlayers - 1 tiles because one more player has a tile of its own, Host at the table and
// LocalProfile in the results. Names count from 0: a kMaxPlayers of 5 would need Participant0 to
// Participant3. The scene must hold the full number even when fewer people play.
void MatchWiring::FindTiles() {
    _game.Host = &_game.Require<ProfileHandler>("/Canvas/GameScreen/Table/Host");
    // Emptied first, so that running this again replaces the tiles instead of listing them twice.
    _game.Participants.clear();
    for (int i = 0; i < VarnGameManager::kMaxPlayers - 1; ++i)
        _game.Participants.push_back(
            &_game.Require<ProfileHandler>("/Canvas/GameScreen/Table/Participant" + std::to_string(i)));
    _game.LocalProfile = &_game.Require<ProfileHandler>("/Canvas/ResultScreen/LocalProfile");
    _game.RemoteProfiles.clear();
    for (int i = 0; i < VarnGameManager::kMaxPlayers - 1; ++i)
        _game.RemoteProfiles.push_back(
            &_game.Require<ProfileHandler>("/Canvas/ResultScreen/RemoteProfiles/Remote" + std::to_string(i)));
    // The table tiles, Host included, get their engine pointer before Resolve is called on them.
    // The result tiles are resolved without one being set here.
    for (ProfileHandler* tile : _game.Participants) tile->VarnGame = &_game;
    {
        // The node lists keep the order of the tile lists, so index i in a row is the same player
        // tile as index i in Participants or RemoteProfiles. Both vectors are moved away below,
        // and the block keeps the emptied ones from being used afterwards.
        std::vector<engine::Node*> seats, results;
        for (ProfileHandler* tile : _game.Participants) seats.push_back(&tile->node());
        for (ProfileHandler* tile : _game.RemoteProfiles) results.push_back(&tile->node());
        _game._seatRow.Capture(std::move(seats));
        _game._resultRow.Capture(std::move(results));
    }
    _game.Host->VarnGame = &_game;
    _game.Host->Resolve();
    for (ProfileHandler* tile : _game.Participants) tile->Resolve();
    _game.LocalProfile->Resolve();
    for (ProfileHandler* tile : _game.RemoteProfiles) tile->Resolve();
}

// The lambdas hold a plain pointer to the engine, so no subscription may outlive it. The handlers
// take no event data: the slider's number and the fields' text are dropped, and a handler has to
// read the widget for the current value.
void MatchWiring::Connect() {
    BindButton("/Canvas/SetupScreen/PlayButton", &VarnGameManager::OnPlay);
    BindButton("/Canvas/CreateOrJoinScreen/CreateButton", &VarnGameManager::OnCreatePrivateRoom);
    BindButton("/Canvas/CreateOrJoinScreen/JoinButton", &VarnGameManager::OnJoinPrivateRoom);
    BindButton("/Canvas/JoinRoomScreen/JoinButton", &VarnGameManager::OnJoin);
    BindButton("/Canvas/PrivateRoomScreen/ShareButton", &VarnGameManager::ShareRoomCode);
    BindButton("/Canvas/PrivateRoomScreen/CancelButton", &VarnGameManager::OnCancelPrivateRoom);
    // QuestionBank and PremadeButton share one handler, so both ways of opening a question behave
    // alike.
    BindButton("/Canvas/GameScreen/QuestionBank", &VarnGameManager::OnOpenQuestion);
    BindButton("/Canvas/GameScreen/QuestionCard/Options/SendButton", &VarnGameManager::OnPickedAQuestion);
    BindButton("/Canvas/GameScreen/QuestionCard/Options/PremadeButton", &VarnGameManager::OnOpenQuestion);
    // PhaseTimer::OnTimedOut calls this handler and the two question handlers directly, so a
    // change to what these buttons do also changes what happens when time runs out.
    BindButton("/Canvas/GameScreen/AnswerConfirmScreen/SubmitButton", &VarnGameManager::OnConfirmAnswer);
    BindButton("/Canvas/GameScreen/AnswerConfirmScreen/CancelButton", &VarnGameManager::OnRejectAnswer);
    BindButton("/Canvas/GameScreen/AnswerConfirmScreen/CustomAnswerButton", &VarnGameManager::OnWriteMyOwn);
    BindButton("/Canvas/ResultScreen/ContinueButton", &VarnGameManager::ContinueToMainMenu);
    BindButton("/Canvas/ResultScreen/QuitButton", &VarnGameManager::OnQuitToHome);

    _subscriptions.push_back(_game.NoOfPlayersSlider->onValueChanged.Subscribe(
        [game = &_game](float) { game->OnNoOfPlayersSliderValueChange(); }));
    _subscriptions.push_back(_game.QuestionInputField->onSelect.Subscribe(
        [game = &_game](const std::string&) { game->OnCustomQuestionSelected(); }));
    _subscriptions.push_back(_game.QuestionInputField->onValueChanged.Subscribe(
        [game = &_game](const std::string&) { game->OnCustomQuestionIsBeingEntered(); }));
    // Each text field reports three moments: being selected, each change of its text, and the end
    // of editing. The answer field below follows the same pattern with its own handlers.
    _subscriptions.push_back(_game.QuestionInputField->onEndEdit.Subscribe(
        [game = &_game](const std::string&) { game->OnCustomQuestionEntered(); }));
    _subscriptions.push_back(_game.AnswerInputField->onSelect.Subscribe(
        [game = &_game](const std::string&) { game->OnCustomAnswerSelected(); }));
    _subscriptions.push_back(_game.AnswerInputField->onValueChanged.Subscribe(
        [game = &_game](const std::string&) { game->OnCustomAnswerIsBeingEntered(); }));
    _subscriptions.push_back(_game.AnswerInputField->onEndEdit.Subscribe(
        [game = &_game](const std::string&) { game->OnCustomAnswerEntered(); }));
    // This input belongs to the app and not to a widget of the scene, so it can go on raising
    // events after the scene is gone. Clearing the subscriptions is what keeps those from reaching
    // a destroyed engine.
    engine::Input& input = _game.app()->input();
    _subscriptions.push_back(input.onUnfocusedText.Subscribe(
        [game = &_game](const std::string& text) { game->_choice.OnKeyboardText(text); }));
    // Keys other than Enter are ignored here; typed characters arrive through the text event
    // above.
    _subscriptions.push_back(input.onUnfocusedKey.Subscribe([game = &_game](engine::Key key) {
        if (key == engine::Key::Enter) game->_choice.OnKeyboardEnter();
    }));
}

// The path is used just during the call, so a temporary string is fine. The member pointer is
// captured by value because the parameter is gone by the time a click arrives.
void MatchWiring::BindButton(std::string_view path, void (VarnGameManager::*action)()) {
    auto& button = _game.Require<engine::Button>(path);
    _subscriptions.push_back(button.onClick.Subscribe([game = &_game, action] { (game->*action)(); }));
}

}  // namespace varn
