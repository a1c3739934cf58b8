#include "src/net/services/VoiceChatManager.h"

#include "engine/core/Log.h"

namespace varn {

VoiceChatManager& VoiceChatManager::Instance() {
    static std::mutex lock;
    static std::unique_ptr<VoiceChatManager> instance;
    std::lock_guard guard(lock);
    if (!instance) instance = std::make_unique<VoiceChatManager>();
    return *instance;
}

void VoiceChatManager::Init(Host host) {
    _host = std::move(host);
    mutedWhenPaused = false;
    // Re-initialise: a client from an earlier Init logs out and goes before the new one.
    Uninitialise();
    std::unique_ptr<voice::VoiceTransport> transport = _host.transport ? _host.transport() : nullptr;
    if (!transport) return;
    _client = std::make_unique<voice::VoiceClient>(std::move(transport));
    ++_initialisations;
    PermissionsDenied = !(_host.hasMicrophonePermission && _host.hasMicrophonePermission());
    if (PermissionsDenied) {
        Uninitialise();
        return;
    }
    Login();
}

void VoiceChatManager::Login() {
    _accountId = _host.backendId ? _host.backendId() : std::string();
    _client->onLoginStateChanged = [this](voice::VoiceLoginState state) { LoginState = state; };
    _client->onParticipantAdded = [this](const voice::VoiceParticipant& p) {
        // The player's own participant opens the microphone.
        if (p.isLocal) {
            _localParticipant = p.id;
            ToggleMuteLocalPlayer(false);
        }
        if (_host.cacheParticipant) _host.cacheParticipant(p.user, p);
    };
    _client->onSpeechDetected = [this](const voice::VoiceParticipant& p) {
        if (_host.speechChanged) _host.speechChanged(p);
    };
    auto token = _host.token ? _host.token("login", "") : Result<std::string>::Fail(1, "no token source");
    if (!token) {
        engine::Log::Warning("Voice login token: " + token.error().message);
        return;
    }
    _client->Login(_accountId, token.value(), [this](bool ok, const std::string& error) {
        if (!ok) {
            engine::Log::Warning("Voice login failed: " + error);
            return;
        }
        const std::string room = _host.roomName ? _host.roomName() : std::string();
        if (!room.empty()) JoinChannel(room);
    });
}

void VoiceChatManager::JoinChannel(const std::string& channel) {
    auto token = _host.token("join", channel);
    if (!token) {
        engine::Log::Warning("Voice join token: " + token.error().message);
        return;
    }
    _client->JoinChannel(channel, token.value(), [channel](bool ok, const std::string& error) {
        if (!ok) engine::Log::Warning("Voice channel " + channel + ": " + error);
    });
}

void VoiceChatManager::Logout() {
    engine::Log::Debug("Trying to log out");
    Uninitialise();
}

void VoiceChatManager::Uninitialise() {
    if (_client && _client->loginState() != voice::VoiceLoginState::LoggedOut) _client->Logout();
    _client.reset();
    _localParticipant = 0;
    LoginState = voice::VoiceLoginState::LoggedOut;
}

void VoiceChatManager::ToggleMuteLocalPlayer(bool mute) {
    if (_client) _client->SetInputMuted(mute);
}

void VoiceChatManager::ToggleMutePlayer(const voice::VoiceParticipant& participant, int playerID, bool mute) {
    ToggleMutePlayer(participant.id, playerID, mute);
}

void VoiceChatManager::ToggleMutePlayer(uint32_t participant, int, bool mute) {
    if (_client) _client->SetParticipantMuted(participant, mute);
}

bool VoiceChatManager::IsLocalPlayerMuted() const {
    return _client && _client->inputMuted();
}

const voice::VoiceParticipant* VoiceChatManager::localParticipant() const {
    return _client && _localParticipant ? _client->FindParticipant(_localParticipant) : nullptr;
}

void VoiceChatManager::Service() {
    if (_client) _client->Service();
}

}  // namespace varn
