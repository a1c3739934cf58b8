#include "src/net/services/VoiceChatManager.h"

#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/platform/DeviceServices.h"
#include "sdk/voice/NetworkVoiceTransport.h"
#include "sdk/voice/VoiceTokenSource.h"
#include "src/backend/BackendManager.h"
#include "src/match/VarnGameManager.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/GameData.h"
#include "src/player/PlayerProfile.h"
#include "src/util/ServiceAddress.h"

namespace varn {

VoiceChatManager& VoiceChatManager::Instance() {
    static std::mutex lock;
    static std::unique_ptr<VoiceChatManager> instance;
    std::lock_guard guard(lock);
    if (!instance) instance = std::make_unique<VoiceChatManager>();
    return *instance;
}

void VoiceChatManager::Init(VarnGameManager& varnGame) {
    engine::App* app = varnGame.app();
    Host host;
    host.roomName = [] {
        RoomServiceManager* rooms = RoomServiceManager::instance();
        return rooms && rooms->inRoom() ? rooms->roomCode() : std::string();
    };
    host.backendId = [] { return PlayerProfile::backendID(); };
    host.hasMicrophonePermission = [app] {
        return app && app->device().microphonePermission() == engine::MicrophonePermission::Granted;
    };
    const GameData& data = GameSkinData::gameSkin().currentGameData();
    const auto portsFile = ServiceAddressLookup::LocalDaemonPortsFile(app ? app->dataDir() : ".");
    host.token = [data, portsFile](const std::string& action, const std::string& channel) {
        auto http = ServiceAddressLookup::Resolve(data.serviceHost, data.httpPort,
                                                  ServiceAddressLookup::kHttpPortName, portsFile);
        if (!http) return Result<std::string>::Fail(1, http.error().message);
        BackendManager* backend = BackendManager::instance();
        voice::VoiceTokenSource source(http.value().host, http.value().port,
                                       backend ? backend->sessionTicket() : std::string());
        return action == "login" ? source.LoginToken() : source.JoinToken(channel);
    };
    host.transport = [data, portsFile]() -> std::unique_ptr<voice::VoiceTransport> {
        auto address = ServiceAddressLookup::Resolve(data.server.empty() ? data.serviceHost : data.server,
                                                     data.voicePort, "voice", portsFile);
        if (!address) {
            engine::Log::Warning("Voice service address: " + address.error().message);
            return nullptr;
        }
        return std::make_unique<voice::NetworkVoiceTransport>(address.value().host, address.value().port);
    };
    engine::Handle<VarnGameManager> game(&varnGame);
    host.cacheParticipant = [game](const std::string& name, const voice::VoiceParticipant& p) {
        if (game) game->CacheParticipant(name, std::to_string(p.id));
    };
    VarnGame = &varnGame;
    Init(std::move(host));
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
