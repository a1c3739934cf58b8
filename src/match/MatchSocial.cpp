#include "src/match/MatchSocial.h"

#include <algorithm>
#include <random>
#include "engine/anim/TweenRunner.h"
#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/platform/DeviceServices.h"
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
#include "src/net/services/RoomServiceChat.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/GameManager.h"
#include "src/player/PlayerProfile.h"
#include "src/util/ExtensionUtils.h"

namespace varn {

using namespace match_texts;

void MatchSocial::OnAddFriend(int participantID) {
    if (!_game.IsSeat(participantID)) return;
    const PlayerDetails& player = _game.Players[static_cast<std::size_t>(participantID)];
    if (BackendManager* backend = BackendManager::instance()) {
        backend->AddFriend(player.BackendID);
        backend->FriendsBackendIDs.push_back(player.BackendID);
    }
    _game.ShowToast("You started following " + player.Name + ".");
    // Following a person also asks them to be friends over chat, so that both lists hold each other.
    if (RoomServiceManager* rooms = RoomServiceManager::instance();
        rooms && !player.IsAI && !player.BackendID.empty())
        rooms->chat().AddFriend(player.BackendID, player.Name);
    _game.Network->Send(MatchCall::OnStartedFollowing,
                        {PlayerProfile::playerName() + " started following you.", participantID});
}

void MatchSocial::OnToggleMute(ProfileHandler* profile) {
    if (!profile || !_game.IsSeat(profile->ParticipantID)) return;
    PlayerDetails& player = _game.Players[static_cast<std::size_t>(profile->ParticipantID)];
    player.Muted = !player.Muted;
    ProfileHandler* tile = profile->ParticipantID == _game.MyLocalTurn ? _game.Host : profile;
    tile->MicImage->SetSprite(player.Muted ? _game.MicOffSprite : _game.MicOnSprite);
}

void MatchSocial::OnRequestAudioPermission() {
    StartMicrophonePermissionFlow();
}

void MatchSocial::StartMicrophonePermissionFlow() {
    engine::DeviceServices& device = _game.app()->device();
    if (device.microphonePermission() == engine::MicrophonePermission::Granted) {
        _game.app()->settings().DeleteKey(kMicPermissionDenied);
        OnGrantedPermission();
        return;
    }
    if (_game.app()->settings().GetString(kMicPermissionDenied) == "True") {
        _game.VoiceChatWasSetup = false;
        return;
    }
    OnShowVoiceChatPermissionDialog();
}

void MatchSocial::CacheParticipant(const std::string& voicePlayerID, const std::string& voicePlayer) {
    for (PlayerDetails& player : _game.Players) {
        if (player.BackendID.empty() || player.BackendID != voicePlayerID) continue;
        player.VoiceParticipant = voicePlayer;
        player.Muted = false;
        if (ProfileHandler* tile = _game.TileForSeat(player.ID)) {
            _game.SetActive(tile->MicObject, true);
            tile->MicImage->SetSprite(_game.MicOnSprite);
        }
        return;
    }
}

void MatchSocial::OnGrantedPermission() {
    _game.VoiceChatWasSetup = true;
}

void MatchSocial::OnShowVoiceChatPermissionDialog() {
    _game.ShowYesNo("Voice Chat", "Do you want to enable voice chat?", [this] {
        engine::Handle<VarnGameManager> self(&_game);
        _game.app()->device().RequestMicrophonePermission([self](engine::MicrophonePermission answer) {
            if (!self) return;
            if (answer == engine::MicrophonePermission::Granted)
                self->_social.StartMicrophonePermissionFlow();
            else
                self->OnUserDeniedPermission();
        });
    });
}

void MatchSocial::OnUserDeniedPermission() {
    _game.VoiceChatWasSetup = false;
}

void MatchSocial::OnUserDeniedPermissionAndDontAskAgain() {
    _game.app()->settings().SetString(kMicPermissionDenied, "True");
    _game.VoiceChatWasSetup = false;
}

}  // namespace varn
