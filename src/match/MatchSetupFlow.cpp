/*
 * Walks the player from the first screen of the play mode to the moment the network connects, by
 * switching the game's screens on and off. Both OnPlay and OnJoin check first, then set the
 * screens, the match phase, the room code and the create flag, and last hand over to
 * ConnectAfterVoiceQuestion. That order matters, as the connection may start within that call. The
 * create flag later decides where a cancel leads and how the room code is shown. The back button
 * picks its action from the screen that is active.
 */
#include "src/match/MatchSetupFlow.h"

#include <algorithm>
#include "engine/app/App.h"
#include "engine/platform/DeviceServices.h"
#include "engine/platform/Localization.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/Slider.h"
#include "src/backend/BackendManager.h"
#include "src/match/MatchDecks.h"
#include "src/match/MatchTexts.h"
#include "src/match/RoomCode.h"
#include "src/match/VarnGameManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/PlayerProfile.h"

namespace varn {

using namespace match_texts;

namespace {
// RoomCode words its refusals in English; the player reads them in the game's language.
std::string RoomCodeRefusal(const VarnGameManager& game, const std::string& english) {
    // The match is on the exact English wording: a message reworded in RoomCode falls through to
    // the last line and is shown in English.
    if (english == "Room code cannot be empty!") return game.Text(LKeys::ROOMCODEEMPTY);
    if (english == "Room code can only contain digits.") return game.Text(LKeys::ROOMCODEDIGITSONLY);
    if (english == "Room code must be four digits from 1 to 9.") return game.Text(LKeys::ROOMCODEFOURDIGITS);
    return english;
}
}  // namespace

// Brings every screen to the start state of the current play mode, then runs the two shortcuts
// that skip screens: random play and an invitation.
void MatchSetupFlow::ResetScreens() {
    const PlayModes mode = Game::playMode();
    // Offline play asks only for the number of seats; random play skips the setup at once.
    const bool setup = mode == PlayModes::OnlineRandom || mode == PlayModes::Offline;
    _game.Match.Phase = MatchPhase::Setup;
    _game.SetActive(_game.SetupScreen, setup);
    _game.SetupPlayButtonLabel->SetText(_game.Text(LKeys::PLAY));
    _game.SetActive(_game.CreateOrJoinScreen, !setup);
    _game.SetActive(_game.JoinRoomScreen, false);
    _game.SetActive(_game.ConnectScreen, false);
    _game.SetActive(_game.GameScreen, false);
    _game.SetActive(_game.PrivateRoomScreen, false);
    _game.SetActive(_game.ResultScreen, false);
    _game.SetActive(_game.ReconnectingScreen, false);
    // Takes the seat count from the slider, so it has to come before the fixed count of random
    // play below, which it would otherwise overwrite.
    OnNoOfPlayersSliderValueChange();
    if (mode == PlayModes::OnlineRandom) {
        _game.NumberOfPlayers = 4;
        // With no network OnPlay returns before it hides anything, and the setup screen stays open
        // for another try.
        OnPlay();
    }
    GameGlobals& globals = Game::globals();
    if (globals.isInvitationMode) {
        // Cleared before joining, so that one invitation is used once and a later reset does not
        // join the same room again.
        globals.isInvitationMode = false;
        OnJoinPrivateRoom();
        // OnJoin reads the code from this field, so it is filled first. If the join is refused,
        // the join screen is already open with the code in it.
        _game.RoomCodeInputField->SetText(globals.invitedRoomCode);
        OnJoin();
    }
}

// The slider's value is cut to a whole number and then held between 1 and kMaxPlayers: 3.9 counts
// as 3, and 0.5 becomes 0 and is raised to 1.
void MatchSetupFlow::OnNoOfPlayersSliderValueChange() {
    _game.NumberOfPlayers =
        std::clamp(static_cast<int>(_game.NoOfPlayersSlider->value()), 1, _game.kMaxPlayers);
    _game.NoOfPlayersTL->SetText(std::to_string(_game.NumberOfPlayers));
    MatchScreenLook::PlaceSliderHandle(*_game.NoOfPlayersSlider);
}

// Private rooms reuse the setup screen for the number of seats, with only the button's label
// changed. OnPlay tells the cases apart by the play mode.
void MatchSetupFlow::OnCreatePrivateRoom() {
    _game.PlayButtonTap();
    _game.SetActive(_game.CreateOrJoinScreen, false);
    _game.SetActive(_game.SetupScreen, true);
    _game.SetupPlayButtonLabel->SetText(_game.Text(LKeys::CREATE));
}

void MatchSetupFlow::OnJoinPrivateRoom() {
    _game.PlayButtonTap();
    _game.SetActive(_game.CreateOrJoinScreen, false);
    _game.SetActive(_game.JoinRoomScreen, true);
}

void MatchSetupFlow::OnPlay() {
    _game.PlayButtonTap();
    const PlayModes mode = Game::playMode();
    // Offline play runs on the in-process room service: no network is needed.
    if (mode != PlayModes::Offline &&
        _game.app()->device().internetReachability() == engine::NetworkReachability::NotReachable) {
        _game.ShowAlert(_game.Text(LKeys::NETWORKERRORTITLE), _game.Text(LKeys::NOINTERNETFOUND), true);
        return;
    }
    // From here on the attempt is under way. The refusal above returns earlier, so it leaves both
    // the screen and the phase as they were.
    _game.SetActive(_game.SetupScreen, false);
    _game.Match.Phase = MatchPhase::Matchmaking;
    if (mode == PlayModes::OnlinePrivate) {
        _game.IsCreateMode = true;
        _game.SetActive(_game.PrivateRoomScreen, true);
        GenerateRoomCode();
        _game.PrivateRoomStatusMessage->SetText(_game.Text(LKeys::CREATING));
        // The waiting screen starts bare, whatever an earlier room left on it. OnCreatedRoom
        // brings in the share button and the invite list once there is a room to share.
        _game.SetActive(_game.JoinedRoomToast, false);
        _game.SetActive(_game.RoomCodeToast, false);
        _game.SetActive(_game.CardLanguageToast, false);
        _game.SetActive(_game.ShareButton, false);
        _game.SetActive(_game.CancelRoomButton, true);
        _game.SetActive(_game.PrivateRoomInviteList, false);
    } else {
        _game.SetActive(_game.ConnectScreen, true);
    }
    ConnectAfterVoiceQuestion();
}

// The connection can start at once, when no question is needed, or much later, when the player
// answers. The handle covers the second case: if the game object has gone by then, nothing is
// connected.
void MatchSetupFlow::ConnectAfterVoiceQuestion() {
    // The microphone question comes before the room is sought, so that it can never open over
    // a running phase of the match.
    engine::Handle<VarnGameManager> game(&_game);
    _game._social.AskForVoiceChatThen([game] {
        if (game) game->Network->Connect();
    });
}

void MatchSetupFlow::GenerateRoomCode() {
    _game.RoomCode = RoomCode::GenerateRoomCode();
}

// The typed code is left in its field, so the player can correct it instead of typing it again.
void MatchSetupFlow::BackToJoinScreen() {
    _game.SetActive(_game.PrivateRoomScreen, false);
    _game.SetActive(_game.JoinRoomScreen, true);
    _game.Match.Phase = MatchPhase::Setup;
}

// The link is stopped before the screens change. Someone who created the room returns to the
// choice of create or join, someone who was joining returns to the code entry.
void MatchSetupFlow::OnCancelPrivateRoom() {
    _game.PlayButtonTap();
    _game.Network->StopMatchmaking();
    if (_game.IsCreateMode) {
        _game.SetActive(_game.PrivateRoomScreen, false);
        _game.SetActive(_game.CreateOrJoinScreen, true);
        _game.Match.Phase = MatchPhase::Setup;
    } else {
        BackToJoinScreen();
    }
}

// Checks the network, then an empty field, then the form of the code. Each refusal shows an alert
// and returns before any screen or phase changes, so the player stays at the code entry.
void MatchSetupFlow::OnJoin() {
    _game.PlayButtonTap();
    if (_game.app()->device().internetReachability() == engine::NetworkReachability::NotReachable) {
        _game.ShowAlert(_game.Text(LKeys::NETWORKERRORTITLE), _game.Text(LKeys::NOINTERNETFOUND), true);
        return;
    }
    const std::string typed = _game.RoomCodeInputField->text();
    if (typed.empty()) {
        _game.ShowAlert(_game.Text(LKeys::ALERTTITLE), _game.Text(LKeys::ROOMCODEEMPTY), false);
        return;
    }
    // The code is also the room's name on the service: only real codes go there.
    auto code = RoomCode::ParseRoomCode(typed);
    if (!code.ok()) {
        _game.ShowAlert(_game.Text(LKeys::ALERTTITLE), RoomCodeRefusal(_game, code.error().message), false);
        return;
    }
    _game.SetActive(_game.JoinRoomScreen, false);
    _game.SetActive(_game.PrivateRoomScreen, true);
    _game.Match.Phase = MatchPhase::Matchmaking;
    _game.PrivateRoomStatusMessage->SetText(_game.Text(LKeys::JOINING));
    _game.SetActive(_game.ShareButton, false);
    _game.SetActive(_game.CancelRoomButton, true);
    _game.SetActive(_game.JoinedRoomToast, false);
    _game.SetActive(_game.RoomCodeToast, false);
    _game.SetActive(_game.CardLanguageToast, false);
    _game.SetActive(_game.PrivateRoomInviteList, false);
    // The parsed value is stored, not the typed text. It and the create flag must be set before
    // the last call, which may connect at once.
    _game.RoomCode = code.value();
    _game.IsCreateMode = false;
    ConnectAfterVoiceQuestion();
}

void MatchSetupFlow::OnCreatedRoom() {
    _game.PrivateRoomStatusMessage->SetText(_game.Text(LKeys::ROOMCODEIS, {_game.RoomCode}));
    _game.SetActive(_game.JoinedRoomToast, true);
    _game.SetActive(_game.CancelRoomButton, false);  // the share button takes its place
    _game.SetActive(_game.ShareButton, true);
    _game.SetActive(_game.PrivateRoomInviteList, true);
}

void MatchSetupFlow::ShowRoomMembers(const std::vector<std::string>& names) {
    std::string text;
    // The separator depends on the text so far, not on the position: "A" and "B" give "A, B", and
    // an empty list gives an empty label.
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    _game.JoinedRoomNamesLabel->SetText(text);
}

// Shows how many have joined out of the seats chosen, both passed to the translated text.
void MatchSetupFlow::ShowNumberOfPlayers(int numberOfPlayers) {
    _game.SetActive(_game.JoinedRoomToast, true);
    _game.JoinedRoomNoLabel->SetText(_game.Text(
        LKeys::FRIENDSJOINED, {std::to_string(numberOfPlayers), std::to_string(_game.NumberOfPlayers)}));
    // The creator already reads the code in the status message that OnCreatedRoom sets. A joiner's
    // status message has no code, so they get it in the toast.
    if (_game.IsCreateMode) {
        _game.SetActive(_game.RoomCodeToast, false);
    } else {
        _game.SetActive(_game.RoomCodeToast, true);
        _game.RoomCodeLabel->SetText(_game.Text(LKeys::ROOMCODEIS, {_game.RoomCode}));
    }
}

// An empty `language` means that none was given, and the language the app runs in is named
// instead.
void MatchSetupFlow::ShowCardLanguage(const std::string& language) {
    const std::string code = language.empty() ? _game.app()->localization().currentLanguage() : language;
    std::string text = _game.Text(LKeys::CARDLANGUAGE);
    const std::string name = MatchDecks::CardLanguageName(code);
    // Puts the name in place of the first "{0}" (three characters). A translation without the
    // placeholder gets the name appended after a space, so it is never lost.
    if (auto at = text.find("{0}"); at != std::string::npos)
        text.replace(at, 3, name);
    else
        text += " " + name;
    _game.CardLanguageLabel->SetText(text);
    _game.SetActive(_game.CardLanguageToast, true);
}

void MatchSetupFlow::ShareRoomCode() {
    const std::string title = GameSkinData::gameSkin().currentGameData().gameTitle;
    BackendManager* backend = BackendManager::instance();
    // Without a backend the download lines are left empty and the invitation still goes out with
    // the room code.
    const std::string shareMessage = backend ? backend->shareUrlAvailablePlatformsMessage() : std::string();
    const std::string playerName = PlayerProfile::playerName();
    const std::string text = "Hey!\nI want to play " + title +
                             " with you! \n Please download and install the game.\n" + shareMessage +
                             "\n\nClick on Play with Friends and enter " + _game.RoomCode +
                             " as the room code.\nThanks.";
    _game.app()->device().Share(text, playerName + " wants to play " + title + " with you");
}

void MatchSetupFlow::OnQuitToHome() {
    _game.ShowYesNo(_game.Text(LKeys::ALERTTITLE), _game.Text(LKeys::GOTOHOMESCREEN),
                    [this] { _game.ContinueToMainMenu(); });
}

// Returns false when the press was dealt with here and true when it is left to the caller, as
// during play with no card open. The screens are tested in order and the first active one decides.
bool MatchSetupFlow::OnBackButton() {
    const bool privateMode = Game::playMode() == PlayModes::OnlinePrivate;
    if (_game.SetupScreen->activeSelf()) {
        // In private mode the setup screen was reached from the create-or-join screen, so back
        // leads there. In the other modes it is the first screen, and back leaves for the main
        // menu.
        if (privateMode) {
            _game.SetActive(_game.SetupScreen, false);
            _game.SetActive(_game.CreateOrJoinScreen, true);
        } else {
            _game.LeaveForMainMenu();
        }
        return false;
    }
    if (_game.ConnectScreen->activeSelf()) {
        // Leaving now would give up the search for a match, so the player confirms first. Until
        // they do, nothing changes.
        _game.ShowYesNo(_game.Text(LKeys::ALERTTITLE), _game.Text(LKeys::STOPMATCHMAKING),
                        [this] { _game.LeaveForMainMenu(); });
        return false;
    }
    if (_game.GameScreen->activeSelf()) {
        // Escape backs out of the open card first; only then does it pause.
        if (_game.AnswerConfirmScreen->activeSelf()) {
            _game.OnRejectAnswer();
            return false;
        }
        return true;
    }
    if (_game.CreateOrJoinScreen->activeSelf()) {
        _game.LeaveForMainMenu();
        return false;
    }
    if (_game.JoinRoomScreen->activeSelf()) {
        _game.SetActive(_game.JoinRoomScreen, false);
        _game.SetActive(_game.CreateOrJoinScreen, true);
        return false;
    }
    if (_game.PrivateRoomScreen->activeSelf()) {
        // After a yes this goes to the main menu, unlike the cancel button of the same screen,
        // which goes back one step.
        _game.ShowYesNo(_game.Text(LKeys::ALERTTITLE), _game.Text(LKeys::LEAVEPRIVATEROOM),
                        [this] { _game.LeaveForMainMenu(); });
        return false;
    }
    if (_game.ResultScreen->activeSelf()) {
        OnQuitToHome();
        return false;
    }
    return true;
}

}  // namespace varn
