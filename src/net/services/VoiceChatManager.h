// VoiceChatManager: the player's voice chat in the current room's channel. One per process,
// created on first access; `Instance` is serialised by a lock so that concurrent first accesses
// make one manager. `Init` (re)creates the voice client, logs the player in with their backend
// id and joins the channel named after the room; every participant, the local one included, is
// reported to the match through `Host::cacheParticipant` with its backend id. `Logout` ends it.
//
// What the manager needs from the game comes through `Host` (the room name, the backend id,
// the microphone permission, tokens and a transport to the voice service), so that the match,
// a rejoin and a test can all drive it. Main thread only, apart from `Instance`; the client's
// callbacks arrive from `Service`, which the game calls each frame.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/Result.h"
#include "sdk/voice/VoiceClient.h"

namespace varn {

class VarnGameManager;

struct VoiceChatConfig {
    std::string server;  // host of the voice service
    int port = 0;
    std::string domain;
    std::string tokenIssuer;
};

class VoiceChatManager {
  public:
    struct Host {
        std::function<std::string()> roomName;
        std::function<std::string()> backendId;
        std::function<bool()> hasMicrophonePermission;
        // "login" with an empty channel, or "join" for a channel.
        std::function<Result<std::string>(const std::string& action, const std::string& channel)> token;
        std::function<std::unique_ptr<voice::VoiceTransport>()> transport;
        std::function<void(const std::string& displayName, const voice::VoiceParticipant&)> cacheParticipant;
        std::function<void(const voice::VoiceParticipant&)> speechChanged;
    };

    static constexpr int _tokenExpiration = 90;  // seconds; the backend issues tokens of this lifetime

    static VoiceChatManager& Instance();

    void Init(Host host);
    void Logout();
    void ToggleMuteLocalPlayer(bool mute);
    void ToggleMutePlayer(const voice::VoiceParticipant& participant, int playerID, bool mute);
    void ToggleMutePlayer(uint32_t participant, int playerID, bool mute);
    bool IsLocalPlayerMuted() const;
    void Service();

    voice::VoiceLoginState LoginState = voice::VoiceLoginState::LoggedOut;
    bool PermissionsDenied = false;
    bool mutedWhenPaused = false;
    VarnGameManager* VarnGame = nullptr;

    voice::VoiceClient* client() { return _client.get(); }
    const voice::VoiceParticipant* localParticipant() const;
    // How many times a client was initialised (for the re-initialisation on every Init).
    int initialisations() const { return _initialisations; }

  private:
    void Login();
    void JoinChannel(const std::string& channel);
    void Uninitialise();

    Host _host;
    std::unique_ptr<voice::VoiceClient> _client;
    uint32_t _localParticipant = 0;
    std::string _accountId;
    int _initialisations = 0;
};

}  // namespace varn
