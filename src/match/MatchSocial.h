// MatchSocial: what players do with each other at the table besides playing: following a seat,
// muting it, talking (voice chat) and the microphone permission that voice chat needs.
//
// The permission question is asked before the match starts (from the start and join buttons,
// before the room is sought), at most once per match scene, so it never covers a running
// phase; the answer is kept ("MicPermissionGranted", or "MicPermissionDenied" when the player
// refused for good). Voice chat starts with the match when the permission is there and another
// seat is held by a person: never offline, never with only computer players.
//
// Limits: a part of VarnGameManager, which owns it and keeps the widgets and the match model
// it works on; main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "engine/core/Routine.h"
#include "src/match/PlayerDetails.h"

namespace engine {
class App;
}

namespace varn::voice {
struct VoiceParticipant;
}

namespace varn {

class ProfileHandler;
class VarnGameManager;

class MatchSocial {
  public:
    explicit MatchSocial(VarnGameManager& game) : _game(game) {}

    // The microphone may be used: the system says so, or (where nothing remembers the
    // system's answer) the player said yes before.
    static bool MicrophoneGranted(engine::App& app);

    void OnAddFriend(int participantID);
    void OnToggleMute(ProfileHandler* profile);
    void OnRequestAudioPermission();
    // Runs the permission flow once per match scene when this match may use voice chat, then
    // `next` (whatever the answer; at once when nothing is to be asked).
    void AskForVoiceChatThen(std::function<void()> next);
    void StartMicrophonePermissionFlow();
    void CacheParticipant(const std::string& voicePlayerID, const std::string& voicePlayer);
    void OnGrantedPermission();
    void OnShowVoiceChatPermissionDialog();
    void OnVoiceChatQuestionAnswered(bool yes, bool cancel);
    void OnUserDeniedPermission();
    void OnUserDeniedPermissionAndDontAskAgain();

    // The match is on: voice chat starts if it may. Also after a rejoin.
    void StartVoiceChat();
    // Logs out of the channel; the tiles forget its participants unless the scene is going.
    void StopVoiceChat(bool showOnTiles = true);
    // Online, and some other seat is a person's.
    bool HasPeopleToTalkTo() const;
    void OnVoiceParticipantRemoved(const voice::VoiceParticipant& participant);
    void OnSpeechChanged(const voice::VoiceParticipant& participant);

  private:
    PlayerDetails* SeatOfBackendID(const std::string& backendID);
    void FinishQuestion();

    VarnGameManager& _game;
    bool _permitted = false;               // granted in this match scene
    std::function<void()> _afterQuestion;  // what waits for the permission question
};

}  // namespace varn
