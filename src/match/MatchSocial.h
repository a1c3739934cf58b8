// MatchSocial: what players do with each other at the table besides playing: following a seat,
// muting it, and the voice chat's microphone permission.
//
// Limits: a part of VarnGameManager, which owns it and keeps the widgets and the match model
// it works on; main thread only.
#pragma once

#include <string>
#include <string_view>

#include "engine/core/Routine.h"
#include "src/match/PlayerDetails.h"

namespace varn {

class ProfileHandler;
class VarnGameManager;

class MatchSocial {
  public:
    explicit MatchSocial(VarnGameManager& game) : _game(game) {}

    void OnAddFriend(int participantID);
    void OnToggleMute(ProfileHandler* profile);
    void OnRequestAudioPermission();
    void StartMicrophonePermissionFlow();
    void CacheParticipant(const std::string& voicePlayerID, const std::string& voicePlayer);
    void OnGrantedPermission();
    void OnShowVoiceChatPermissionDialog();
    void OnUserDeniedPermission();
    void OnUserDeniedPermissionAndDontAskAgain();

  private:
    VarnGameManager& _game;
};

}  // namespace varn
