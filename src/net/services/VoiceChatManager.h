// VoiceChatManager: the player's voice chat in the current room's channel. One per App, created
// on first access (`Instance`, serialised by a lock so that concurrent first accesses make one
// manager) on a node of its own that survives scene loads. `Init` (re)creates the voice client,
// logs the player in with their backend id and joins the channel named after the room; every
// participant, the local one included, is reported through `Host::cacheParticipant` with its
// backend id. Once in the channel it opens the microphone and the speakers. `Logout` ends it.
//
// What the manager needs from the game comes through `Host` (the room name, the backend id,
// the microphone permission, tokens, a transport to the voice service, the audio devices), so
// that the match, a rejoin and a test can all drive it. Main thread only, apart from
// `Instance`; the client's callbacks arrive from `Service`, which runs once per frame of its App
// (a manager made outside a scene is serviced by whoever made it).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Result.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "sdk/voice/VoiceAudio.h"
#include "sdk/voice/VoiceClient.h"

namespace engine {
class App;
}

namespace varn::voice {
class InProcessVoiceService;
}

namespace varn {

class VarnGameManager;

// The voice service's settings, from the skin's configuration: its host (empty: the services'
// host) and port (0: the local daemon's ports.json "voice"), the domain of its accounts and the
// issuer its tokens name. The key that signs the tokens stays with the backend.
struct VoiceChatConfig {
    std::string server;
    int port = 0;
    std::string domain;
    std::string tokenIssuer;

    static VoiceChatConfig FromSettings();
};

class VoiceChatManager : public engine::Behaviour {
  public:
    using TokenDone = std::function<void(Result<std::string>)>;

    struct Host {
        std::function<std::string()> roomName;
        std::function<std::string()> backendId;
        std::function<bool()> hasMicrophonePermission;
        // "login" with an empty channel, or "join" for a channel; answers once, maybe later.
        std::function<void(const std::string& action, const std::string& channel, TokenDone done)> token;
        std::function<std::unique_ptr<voice::VoiceTransport>()> transport;
        // The microphone and speakers opened once in a channel; none: the caller feeds the
        // client's frames itself.
        std::optional<voice::VoiceAudioOptions> audio;
        std::function<void(const std::string& displayName, const voice::VoiceParticipant&)> cacheParticipant;
        std::function<void(const voice::VoiceParticipant&)> participantRemoved;
        std::function<void(const voice::VoiceParticipant&)> speechChanged;
    };

    // Where the game's voice service is, put in the App's slot before the match: an in-process
    // service (tests, a single-machine match) and the audio devices to open (none: the test
    // feeds the frames). Without the slot: the skin's voice server over the network and the
    // system's default devices.
    struct Link {
        voice::InProcessVoiceService* shared = nullptr;
        std::optional<voice::VoiceAudioOptions> audio = voice::VoiceAudioOptions{};
    };

    static constexpr int _tokenExpiration = 90;  // seconds; the backend issues tokens of this lifetime

    // The current App's manager, made on first access (the App must have a scene loaded).
    static VoiceChatManager& Instance();
    // The manager of `app` if it has one; never makes one.
    static VoiceChatManager* instance(engine::App& app);

    ~VoiceChatManager() override;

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

    const VoiceChatConfig& config() const { return _config; }
    voice::VoiceClient* client() { return _client.get(); }
    const voice::VoiceParticipant* localParticipant() const;
    bool audioOpen() const { return _audio.isOpen(); }
    bool microphoneOpen() const { return _audio.captureOpen(); }
    // How many times a client was initialised (for the re-initialisation on every Init).
    int initialisations() const { return _initialisations; }

  protected:
    void Awake() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationQuit() override;

  private:
    void Login();
    void JoinChannel(const std::string& channel);
    void OpenAudio(const voice::VoiceAudioOptions& options);
    void Uninitialise();

    VoiceChatConfig _config;  // from the settings when it wakes in an App
    Host _host;
    std::unique_ptr<voice::VoiceClient> _client;
    // Declared after the client: its threads feed the client, so it closes first.
    voice::VoiceAudio _audio;
    uint32_t _localParticipant = 0;
    std::string _accountId;
    int _initialisations = 0;
    // Bumped by every Init and Logout, so that a token answer for an older client is dropped.
    uint64_t _generation = 0;
    bool _claimed = false;
    engine::Subscription _serviceUpdate;
};

}  // namespace varn
