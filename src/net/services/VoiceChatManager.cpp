/*
 * Runs a voice session as a chain of steps that may answer late: Init builds a client, Login asks
 * for a token and logs in, JoinChannel asks for a second token and enters the room, and OpenAudio
 * starts the devices. A token answer carries the generation it was asked under and is dropped if
 * Init or Logout has moved on since. Logout, quitting, destruction and a denied microphone all end
 * in Uninitialise, which leaves no client behind.
 */
#include "src/net/services/VoiceChatManager.h"

#include <cassert>
#include <mutex>

#include "engine/app/App.h"
#include "engine/app/SingleInstance.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "src/player/GameData.h"

namespace varn {

namespace {
using Single = engine::SingleInstance<VoiceChatManager>;
}  // namespace

VoiceChatConfig VoiceChatConfig::FromSettings() {
    const GameData& data = GameSkinData::gameSkin().currentGameData();
    // The values fill the struct by position, so they must stay in the order of its fields:
    // server, port, domain, tokenIssuer.
    return {data.server.empty() ? data.serviceHost : data.server, data.voicePort, data.domain,
            data.tokenIssuer};
}

VoiceChatManager& VoiceChatManager::Instance() {
    static std::mutex lock;
    // Held over both the lookup and the creation; with two separate locks, two callers could each
    // find nothing and each make a manager.
    std::lock_guard guard(lock);
    engine::App& app = engine::App::Current();
    if (VoiceChatManager* existing = Single::Get(app)) return *existing;
    const auto scenes = app.scenes().scenes();
    assert(!scenes.empty() && "VoiceChatManager::Instance: the App has no scene to hold it");
    // Awake claims the instance and moves the node to the scenes that survive loads.
    engine::Node& holder = scenes.front()->root().CreateChild("VoiceChatManager");
    return holder.AddComponent<VoiceChatManager>();
}

VoiceChatManager* VoiceChatManager::instance(engine::App& app) {
    return Single::Get(app);
}

// Uninitialise may already have run from OnDestroy or OnApplicationQuit; a second run finds no
// client and only resets values.
VoiceChatManager::~VoiceChatManager() {
    Uninitialise();
}

void VoiceChatManager::Awake() {
    // A second manager that fails to claim the App stops here: it gets no settings and no
    // per-frame service, and with _claimed still false its OnDestroy leaves the first one's claim
    // alone.
    if (!Single::Claim(*this)) return;
    _claimed = true;
    _config = VoiceChatConfig::FromSettings();
    _serviceUpdate = app()->onServiceUpdate.Subscribe([this] { Service(); });
}

void VoiceChatManager::OnDestroy() {
    // Unsubscribed first, so that no service tick reaches the manager during its teardown.
    _serviceUpdate.Reset();
    Uninitialise();
    if (_claimed) Single::Release(*this);
}

void VoiceChatManager::OnApplicationPause(bool paused) {
    // Nobody hears a player whose game is in the background; their choice comes back with them.
    if (paused && _client && !_client->inputMuted()) {
        ToggleMuteLocalPlayer(true);
        // Set only when this pause did the muting. A player who was already muted leaves it false,
        // so the resume does not open their microphone.
        mutedWhenPaused = true;
    } else if (!paused && mutedWhenPaused) {
        mutedWhenPaused = false;
        ToggleMuteLocalPlayer(false);
    }
}

void VoiceChatManager::OnApplicationQuit() {
    Uninitialise();
}

// Callable again at any time; the new host replaces the old one, and the flag of an earlier pause
// is cleared so that it cannot unmute the new session.
void VoiceChatManager::Init(Host host) {
    _host = std::move(host);
    mutedWhenPaused = false;
    // Re-initialise: a client from an earlier Init logs out and goes before the new one.
    Uninitialise();
    // Token answers still pending from an earlier Init now carry a lower number: one asked under 1
    // is ignored once this reaches 2.
    ++_generation;
    std::unique_ptr<voice::VoiceTransport> transport = _host.transport ? _host.transport() : nullptr;
    if (!transport) return;
    _client = std::make_unique<voice::VoiceClient>(std::move(transport));
    // Counted before the permission check, so a client given up for want of a microphone counts
    // too.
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
    // The callbacks are set before any token is requested, because the token source may answer at
    // once and the login would then start inside that call.
    _client->onLoginStateChanged = [this](voice::VoiceLoginState state) { LoginState = state; };
    _client->onParticipantAdded = [this](const voice::VoiceParticipant& p) {
        // The player's own participant opens the microphone.
        if (p.isLocal) {
            _localParticipant = p.id;
            ToggleMuteLocalPlayer(false);
        }
        if (_host.cacheParticipant) _host.cacheParticipant(p.user, p);
    };
    _client->onParticipantRemoved = [this](const voice::VoiceParticipant& p) {
        if (_host.participantRemoved) _host.participantRemoved(p);
    };
    _client->onSpeechDetected = [this](const voice::VoiceParticipant& p) {
        if (_host.speechChanged) _host.speechChanged(p);
    };
    if (!_host.token) {
        engine::Log::Warning("Voice login: no token source");
        return;
    }
    const uint64_t generation = _generation;
    _host.token("login", "", [this, generation](Result<std::string> token) {
        // The generation catches an Init or Logout since the request; the null check catches a
        // teardown that leaves the number alone, such as quitting.
        if (generation != _generation || !_client) return;
        if (!token) {
            engine::Log::Warning("Voice login token: " + token.error().message);
            return;
        }
        _client->Login(_accountId, token.value(), [this](bool ok, const std::string& error) {
            if (!ok) {
                engine::Log::Warning("Voice login failed: " + error);
                return;
            }
            // The room is asked for only now, after the login, so it is the current one. An empty
            // name leaves the player logged in without a channel.
            const std::string room = _host.roomName ? _host.roomName() : std::string();
            if (!room.empty()) JoinChannel(room);
        });
    });
}

// Calls the token source without checking it; Login, which leads here, has already returned if
// there is none.
void VoiceChatManager::JoinChannel(const std::string& channel) {
    const uint64_t generation = _generation;
    _host.token("join", channel, [this, generation, channel](Result<std::string> token) {
        if (generation != _generation || !_client) return;
        if (!token) {
            engine::Log::Warning("Voice join token: " + token.error().message);
            return;
        }
        _client->JoinChannel(channel, token.value(),
                             [this, generation, channel](bool ok, const std::string& error) {
                                 // Checked a second time because the join itself takes time, and
                                 // audio must not open on a client that has been replaced or
                                 // removed since.
                                 if (generation != _generation || !_client) return;
                                 if (!ok) {
                                     engine::Log::Warning("Voice channel " + channel + ": " + error);
                                     return;
                                 }
                                 if (_host.audio) OpenAudio(*_host.audio);
                             });
    });
}

void VoiceChatManager::OpenAudio(const voice::VoiceAudioOptions& options) {
    auto opened = _audio.Open(*_client, options);
    if (opened) return;
    engine::Log::Warning("Voice audio: " + opened.error().message);
    // The retry only helps when both devices were wanted: for playback alone it would repeat the
    // same request, and for capture alone nothing would be left to open.
    if (!options.capture || !options.playback) return;
    // Without a microphone the others are still heard; without speakers the match goes on.
    voice::VoiceAudioOptions speakersOnly = options;
    speakersOnly.capture = false;
    if (auto speakers = _audio.Open(*_client, speakersOnly); !speakers)
        engine::Log::Warning("Voice audio: " + speakers.error().message);
}

void VoiceChatManager::Logout() {
    engine::Log::Debug("Trying to log out");
    // Raised here because Uninitialise does not do it.
    ++_generation;
    Uninitialise();
}

void VoiceChatManager::Uninitialise() {
    // The order matters: audio stops feeding the client first, then the client logs out, and only
    // then is it destroyed.
    _audio.Close();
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

// Looked up by id on each call instead of keeping a pointer. Null without a client, or while the
// id is 0, which stands for no local participant yet.
const voice::VoiceParticipant* VoiceChatManager::localParticipant() const {
    return _client && _localParticipant ? _client->FindParticipant(_localParticipant) : nullptr;
}

void VoiceChatManager::Service() {
    if (_client) _client->Service();
}

}  // namespace varn
