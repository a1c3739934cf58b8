// VoiceClient: one player's voice session. A login session (with its state) on the voice
// service, one channel session at a time with its participants, the microphone side (speech
// detection, Opus encoding, nothing sent while silent or muted) and the speaker side (a jitter
// buffer and decoder per speaker, mixed with a gain per participant; a participant muted here
// has gain 0).
//
// Threads: operations and every callback belong to the caller's main loop; callbacks are raised
// from Service(), which the loop calls each frame. CaptureFrame and PlaybackFrame are called by
// the audio device's threads (VoiceAudio), 20 ms of 48 kHz mono at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sdk/voice/VoiceCodec.h"
#include "sdk/voice/VoiceMixer.h"
#include "sdk/voice/VoiceTransport.h"

namespace varn::voice {

enum class VoiceLoginState { LoggedOut, LoggingIn, LoggedIn, LoggingOut };
const char* VoiceLoginStateName(VoiceLoginState state);

struct VoiceParticipant {
    uint32_t id = 0;
    std::string user;        // the backend account id
    bool isLocal = false;    // this client's own participant
    bool micMuted = false;   // its player muted their microphone
    bool mutedHere = false;  // muted for this client only
    float gain = 1.f;
    bool speaking = false;
    float energy = 0;  // 0 to 1
};

struct VoiceClientOptions {
    int bitrate = 24000;
    int complexity = 5;
    float speechEnergy = 0.01f;  // about -40 dBFS: quieter frames are not speech
    int hangoverFrames = 15;     // frames sent on after speech falls below it (300 ms)
};

struct VoiceClientCounters {
    uint64_t framesCaptured = 0, framesSent = 0, bytesSent = 0, framesMixed = 0;
    VoiceMixer::Counters mixer;
};

class VoiceClient : private VoiceTransportReceiver {
  public:
    using Done = std::function<void(bool ok, const std::string& error)>;

    explicit VoiceClient(std::unique_ptr<VoiceTransport> transport, VoiceClientOptions options = {});
    ~VoiceClient() override;
    VoiceClient(const VoiceClient&) = delete;
    VoiceClient& operator=(const VoiceClient&) = delete;

    // Logs `user` (the backend account id) in with a login token from the backend.
    void Login(const std::string& user, const std::string& token, Done done);
    // Joins a channel (leaving the one it is in) with a join token for it. Participants already
    // there, this one included, are reported as added.
    void JoinChannel(const std::string& channel, const std::string& token, Done done);
    void LeaveChannel();
    // Ends the login session and the connection; participants are reported removed.
    void Logout();

    VoiceLoginState loginState() const { return _state; }
    const std::string& user() const { return _user; }
    const std::string& channel() const { return _channel; }
    const std::vector<VoiceParticipant>& participants() const { return _participants; }
    const VoiceParticipant* FindParticipant(uint32_t id) const;
    const VoiceParticipant* FindParticipantByUser(const std::string& user) const;

    // The microphone: muted, nothing is sent (the others see it as an update).
    void SetInputMuted(bool muted);
    bool inputMuted() const { return _inputMuted; }
    // One participant for this client only.
    void SetParticipantMuted(uint32_t id, bool muted);
    void SetParticipantGain(uint32_t id, float gain);

    std::function<void(VoiceLoginState)> onLoginStateChanged;
    std::function<void(const VoiceParticipant&)> onParticipantAdded;
    std::function<void(const VoiceParticipant&)> onParticipantRemoved;
    std::function<void(const VoiceParticipant&)> onParticipantUpdated;
    std::function<void(const VoiceParticipant&)> onSpeechDetected;      // speaking started or stopped
    std::function<void(const VoiceParticipant&)> onAudioEnergyChanged;  // at most 10 a second each

    // Raises what happened since the last call. Call it from the main loop every frame.
    void Service();

    // Audio threads.
    void CaptureFrame(const int16_t* pcm);
    void PlaybackFrame(int16_t* out);

    VoiceClientCounters counters() const;
    // The jitter buffer's current target for one speaker, in 20 ms frames (0: none yet).
    int targetDelayFrames(uint32_t participant) const { return _mixer.targetDelayFrames(participant); }

  private:
    void OnControlLine(std::string line) override;
    void OnDatagram(std::span<const uint8_t> datagram) override;
    void OnTransportClosed(std::string why) override;

    void Handle(const std::string& line);
    void SetState(VoiceLoginState state);
    void ClearChannel(bool report);
    void Finish(std::optional<Done>& slot, bool ok, const std::string& error);
    void SendBind();
    void UpdateLevels();
    VoiceParticipant* Find(uint32_t id);

    std::unique_ptr<VoiceTransport> _transport;
    VoiceClientOptions _options;
    bool _open = false;
    VoiceLoginState _state = VoiceLoginState::LoggedOut;
    std::string _user, _channel;
    std::vector<VoiceParticipant> _participants;
    std::optional<Done> _loginDone, _joinDone;
    uint32_t _session = 0;
    uint8_t _secret[16] = {};
    int64_t _lastBindMs = 0;
    int64_t _lastEnergyMs = 0;

    // Shared with the transport's thread.
    std::mutex _queueMutex;
    std::deque<std::string> _lines;
    std::optional<std::string> _closedWhy;
    std::atomic<bool> _bound{false};
    std::atomic<uint32_t> _selfSession{0};

    // Shared with the audio threads.
    std::atomic<bool> _inChannel{false};
    std::atomic<bool> _inputMuted{false};
    std::atomic<uint32_t> _selfId{0};
    std::mutex _captureMutex;
    std::optional<VoiceEncoder> _encoder;
    uint16_t _seq = 0;
    uint32_t _timestamp = 0;
    int _hangover = 0;
    bool _sending = false;
    VoiceMixer _mixer;
    std::mutex _levelMutex;
    std::vector<SpeakerLevel> _levels;
    SpeakerLevel _localLevel;
    std::atomic<uint64_t> _framesCaptured{0}, _framesSent{0}, _bytesSent{0}, _framesMixed{0};
};

}  // namespace varn::voice
