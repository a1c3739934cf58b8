/*
 * Covers what players do with each other beside the cards: following, muting and voice chat. The
 * microphone question is a chain of callbacks: AskForVoiceChatThen stores what should happen next,
 * and each answer leads to FinishQuestion, which runs it, so a refusal never holds up the match. A
 * grant also sets the permission flag that StartVoiceChat requires. Once voice runs, its
 * participants are matched to seats by backend ID, and their events update the mute state and the
 * tiles. Callbacks that may arrive late hold a handle to the game and do nothing once it is gone.
 */
#include "src/match/MatchSocial.h"

#include <charconv>
#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/platform/DeviceServices.h"
#include "engine/platform/SettingsStore.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "loopback/InProcessVoiceService.h"
#include "sdk/voice/NetworkVoiceTransport.h"
#include "src/backend/BackendManager.h"
#include "src/match/MatchTexts.h"
#include "src/match/ProfileHandler.h"
#include "src/match/VarnGameManager.h"
#include "src/net/services/RoomServiceChat.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/net/services/VoiceChatManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/Notices.h"
#include "src/player/PlayerProfile.h"
#include "src/util/ServiceAddress.h"

namespace varn {

using namespace match_texts;

// A number that is no seat is ignored. Without a backend the follow is not recorded there, but the
// toast and the message to the match still go out.
void MatchSocial::OnAddFriend(int participantID) {
    if (!_game.IsSeat(participantID)) return;
    const PlayerDetails& player = _game.Players[static_cast<std::size_t>(participantID)];
    if (BackendManager* backend = BackendManager::instance()) {
        backend->AddFriend(player.BackendID);
        backend->FriendsBackendIDs.push_back(player.BackendID);
    }
    _game.ShowToast(_game.Text(LKeys::STARTEDFOLLOWING, {player.Name}));
    // Following a person also asks them to be friends over chat, so that both lists hold each other.
    if (RoomServiceManager* rooms = RoomServiceManager::instance();
        rooms && !player.IsAI && !player.BackendID.empty())
        rooms->chat().AddFriend(player.BackendID, player.Name);
    _game.Network->Send(MatchCall::OnStartedFollowing,
                        {PlayerProfile::playerName() + " started following you.", participantID});
}

// Flips the seat's mute flag and icon before looking for the voice service, so the choice shows
// even when voice is not running.
void MatchSocial::OnToggleMute(ProfileHandler* profile) {
    if (!profile || !_game.IsSeat(profile->ParticipantID)) return;
    PlayerDetails& player = _game.Players[static_cast<std::size_t>(profile->ParticipantID)];
    player.Muted = !player.Muted;
    const bool local = profile->ParticipantID == _game.MyLocalTurn;
    // The local player's microphone is drawn on the Host tile, whichever profile was passed in.
    ProfileHandler* tile = local ? _game.Host : profile;
    tile->MicImage->SetSprite(player.Muted ? _game.MicOffSprite : _game.MicOnSprite);
    VoiceChatManager* voice = VoiceChatManager::instance(*_game.app());
    if (!voice) return;
    if (local) {
        voice->ToggleMuteLocalPlayer(player.Muted);
        return;
    }
    // The seat keeps the participant's number as text. A seat not in the voice channel has none,
    // and text without leading digits or with a number too large for 32 bits is refused; in these
    // cases only the flag and icon have changed.
    uint32_t id = 0;
    if (!player.VoiceParticipant) return;
    const std::string& text = *player.VoiceParticipant;
    if (std::from_chars(text.data(), text.data() + text.size(), id).ec != std::errc{}) return;
    voice->ToggleMutePlayer(id, player.ID, player.Muted);
    // A muted player is not heard here, so their tile does not show them talking.
    if (player.Muted) _game.SetActive(tile->SpeakingIndicator, false);
}

// The system's answer decides where there is one. Only while it is undetermined does the game's
// own saved answer count, so a stored "True" cannot override a denial.
bool MatchSocial::MicrophoneGranted(engine::App& app) {
    switch (app.device().microphonePermission()) {
        case engine::MicrophonePermission::Granted:
            return true;
        case engine::MicrophonePermission::Denied:
            return false;
        case engine::MicrophonePermission::NotDetermined:
            return app.settings().GetString(kMicPermissionGranted) == "True";
    }
    return false;
}

// Stores no next step of its own, so when the flow ends FinishQuestion has nothing to run unless
// an earlier question is still waiting.
void MatchSocial::OnRequestAudioPermission() {
    StartMicrophonePermissionFlow();
}

// Calls `next` at once when no question is needed: offline, already asked, voice switched off, or
// nobody to show it. Otherwise `next` waits for the answer.
void MatchSocial::AskForVoiceChatThen(std::function<void()> next) {
    BackendManager* backend = BackendManager::instance();
    // Without a presenter (a headless run) nobody could answer, and the match must not wait.
    if (!Game::isOnlineGame() || _game.AskedForVoiceChat || !backend || !backend->useVoiceChat ||
        Notices::onAlertEvent().listenerCount() == 0) {
        if (next) next();
        return;
    }
    _game.AskedForVoiceChat = true;
    // Must be stored before the flow starts, which can finish within the call below. Set
    // afterwards, `next` would never run and the match would not connect.
    _afterQuestion = std::move(next);
    StartMicrophonePermissionFlow();
}

void MatchSocial::FinishQuestion() {
    // The stored step is emptied before it runs, so a second finish does nothing and the step
    // itself may store a new one.
    if (auto next = std::exchange(_afterQuestion, nullptr)) next();
}

// Also entered again after the system prompt says yes, so that a fresh grant takes the same path
// as an old one.
void MatchSocial::StartMicrophonePermissionFlow() {
    if (MicrophoneGranted(*_game.app())) {
        // A grant cancels an earlier lasting refusal, which would otherwise block the question if
        // the permission were later withdrawn.
        _game.app()->settings().DeleteKey(kMicPermissionDenied);
        OnGrantedPermission();
        return;
    }
    // Refused for good, or a round is running: no question (one would cover the cards and
    // the timer).
    if (_game.app()->settings().GetString(kMicPermissionDenied) == "True" ||
        _game.Match.Phase == MatchPhase::Playing) {
        _game.VoiceChatWasSetup = false;
        FinishQuestion();
        return;
    }
    OnShowVoiceChatPermissionDialog();
}

// Ties a voice participant to the seat with the same backend ID. They start unmuted in the flag,
// the icon and the voice service alike, so a mute from before a reconnection does not carry over.
void MatchSocial::CacheParticipant(const std::string& voicePlayerID, const std::string& voicePlayer) {
    PlayerDetails* player = SeatOfBackendID(voicePlayerID);
    if (!player) return;
    player->VoiceParticipant = voicePlayer;
    player->Muted = false;
    if (ProfileHandler* tile = _game.TileForSeat(player->ID)) {
        _game.SetActive(tile->MicObject, true);
        tile->MicImage->SetSprite(_game.MicOnSprite);
    }
    VoiceChatManager* voice = VoiceChatManager::instance(*_game.app());
    if (!voice) return;
    if (player->ID == _game.MyLocalTurn) {
        voice->ToggleMuteLocalPlayer(false);
        return;
    }
    uint32_t id = 0;
    if (std::from_chars(voicePlayer.data(), voicePlayer.data() + voicePlayer.size(), id).ec == std::errc{})
        voice->ToggleMutePlayer(id, player->ID, false);
}

PlayerDetails* MatchSocial::SeatOfBackendID(const std::string& backendID) {
    // An empty ID must match nobody, or it would find the first seat that has no backend ID.
    if (backendID.empty()) return nullptr;
    for (int seat = 0; seat < _game.NumberOfPlayers; ++seat) {
        PlayerDetails& player = _game.Players[static_cast<std::size_t>(seat)];
        if (player.BackendID == backendID) return &player;
    }
    return nullptr;
}

// The flag comes first because StartVoiceChat returns at once without it.
void MatchSocial::OnGrantedPermission() {
    _permitted = true;
    _game.app()->settings().SetString(kMicPermissionGranted, "True");
    // Asked for from a tile while the match is on: voice starts now, else with the match.
    if (_game.Match.Phase == MatchPhase::Playing) StartVoiceChat();
    FinishQuestion();
}

void MatchSocial::OnShowVoiceChatPermissionDialog() {
    engine::Handle<VarnGameManager> self(&_game);
    Notices::Alert({_game.Text(kVoiceChatTitle.key), _game.Text(kVoiceChatQuestion.key),
                    _game.Text(LKeys::YES), _game.Text(LKeys::NO), [self](bool yes, bool cancel) {
                        if (self) self->_social.OnVoiceChatQuestionAnswered(yes, cancel);
                    }});
}

void MatchSocial::OnVoiceChatQuestionAnswered(bool yes, bool cancel) {
    engine::Handle<VarnGameManager> self(&_game);
    // Tested before `yes`, so that a closed dialog is not taken for a No, which would bring up the
    // second question.
    if (cancel) {
        // Closed with the back key: not now, and no second question.
        OnUserDeniedPermission();
    } else if (!yes) {
        // The desktop has no system prompt to refuse for good in: the game offers it here.
        Notices::Alert({_game.Text(kVoiceChatTitle.key), _game.Text(kVoiceChatAskAgain.key),
                        _game.Text(LKeys::YES), _game.Text(LKeys::NO), [self](bool again, bool closed) {
                            if (!self) return;
                            // Yes here, or closing the dialog, leaves the question open for
                            // another time. Only a plain No is saved as a lasting refusal.
                            if (again || closed)
                                self->_social.OnUserDeniedPermission();
                            else
                                self->_social.OnUserDeniedPermissionAndDontAskAgain();
                        }});
    } else {
        // The player's yes to the game is not yet the system's: its own prompt has the last word,
        // and anything but a grant counts as not now.
        _game.app()->device().RequestMicrophonePermission([self](engine::MicrophonePermission answer) {
            if (!self) return;
            if (answer == engine::MicrophonePermission::Granted)
                self->_social.StartMicrophonePermissionFlow();
            else
                self->_social.OnUserDeniedPermission();
        });
    }
}

// Saves nothing, so a later request can ask again.
void MatchSocial::OnUserDeniedPermission() {
    _game.VoiceChatWasSetup = false;
    FinishQuestion();
}

// Removes the saved grant along with writing the refusal. Otherwise MicrophoneGranted could still
// read "True" while the system's answer is undetermined, and the refusal would never be reached.
void MatchSocial::OnUserDeniedPermissionAndDontAskAgain() {
    _game.app()->settings().SetString(kMicPermissionDenied, "True");
    _game.app()->settings().DeleteKey(kMicPermissionGranted);
    _game.VoiceChatWasSetup = false;
    FinishQuestion();
}

// Voice needs at least one other human: in a four-seat match with three computer players this is
// false.
bool MatchSocial::HasPeopleToTalkTo() const {
    if (!Game::isOnlineGame()) return false;
    for (int seat = 0; seat < _game.NumberOfPlayers; ++seat) {
        const PlayerDetails& player = _game.Players[static_cast<std::size_t>(seat)];
        if (seat != _game.MyLocalTurn && !player.IsAI) return true;
    }
    return false;
}

// Fills a Host with the callbacks the voice manager needs and starts it. Does nothing without
// permission or without another person in the match.
void MatchSocial::StartVoiceChat() {
    if (!_permitted || !HasPeopleToTalkTo()) return;
    engine::App* app = _game.app();
    engine::ScopedCurrentApp current(*app);
    VoiceChatManager::Host host;
    // The room is looked up at each call, and the name is empty while in no room. The backend ID
    // below is instead fixed at the moment voice starts.
    host.roomName = [app] {
        RoomServiceManager* rooms = RoomServiceManager::instance(*app);
        return rooms && rooms->inRoom() ? rooms->roomCode() : std::string();
    };
    host.backendId = [id = PlayerProfile::backendID()] { return id; };
    host.hasMicrophonePermission = [app] { return MicrophoneGranted(*app); };
    host.token = [app](const std::string& action, const std::string& channel,
                       VoiceChatManager::TokenDone done) {
        // This runs later, when the scope opened at the top of StartVoiceChat has ended, so the
        // app is made current again for the backend lookup.
        engine::ScopedCurrentApp scoped(*app);
        BackendManager* backend = BackendManager::instance();
        if (!backend) return done(Error{1, "no backend"});
        backend->GetVoiceToken(action, channel, std::move(done));
    };
    VoiceChatManager& voice = VoiceChatManager::Instance();
    const VoiceChatManager::Link* link = app->FindSlot<VoiceChatManager::Link>();
    // A link with a shared service supplies transports from inside the process. In the other case
    // each transport connects over the network to an address looked up at that time, and a failed
    // lookup gives null and a warning.
    if (link && link->shared) {
        host.transport = [shared = link->shared] { return shared->NewTransport(); };
    } else {
        const auto portsFile = ServiceAddressLookup::LocalDaemonPortsFile(app->dataDir());
        host.transport = [config = voice.config(), portsFile]() -> std::unique_ptr<voice::VoiceTransport> {
            // The daemon may have restarted on other ports: the address is read afresh each time.
            auto address = ServiceAddressLookup::Resolve(config.server, config.port, "voice", portsFile);
            if (!address) {
                engine::Log::Warning("Voice service address: " + address.error().message);
                return nullptr;
            }
            return std::make_unique<voice::NetworkVoiceTransport>(address.value().host, address.value().port);
        };
    }
    // A link's audio setting is taken as it is. Without a link the default audio options apply.
    host.audio = link ? link->audio : std::optional<voice::VoiceAudioOptions>(voice::VoiceAudioOptions{});
    engine::Handle<VarnGameManager> game(&_game);
    // The number is turned into text here, the form in which the seat keeps it and OnToggleMute
    // parses it back.
    host.cacheParticipant = [game](const std::string& name, const voice::VoiceParticipant& p) {
        if (game) game->CacheParticipant(name, std::to_string(p.id));
    };
    host.participantRemoved = [game](const voice::VoiceParticipant& p) {
        if (game) game->_social.OnVoiceParticipantRemoved(p);
    };
    host.speechChanged = [game](const voice::VoiceParticipant& p) {
        if (game) game->_social.OnSpeechChanged(p);
    };
    voice.VarnGame = &_game;
    voice.Init(std::move(host));
    _game.VoiceChatWasSetup = true;
}

void MatchSocial::StopVoiceChat(bool showOnTiles) {
    if (VoiceChatManager* voice = VoiceChatManager::instance(*_game.app())) {
        // Cleared only if it still points to this game, so that a game which has since taken over
        // the manager keeps its place.
        if (voice->VarnGame == &_game) voice->VarnGame = nullptr;
        voice->Logout();
    }
    // With `showOnTiles` false the seats and tiles are left untouched, including the stored
    // participants.
    if (!showOnTiles) return;
    // The channel has gone with its participants: no tile offers a microphone or shows a talker.
    for (int seat = 0; seat < _game.NumberOfPlayers; ++seat) {
        PlayerDetails& player = _game.Players[static_cast<std::size_t>(seat)];
        player.VoiceParticipant.reset();
        if (ProfileHandler* tile = _game.TileForSeat(seat)) {
            _game.SetActive(tile->MicObject, false);
            _game.SetActive(tile->SpeakingIndicator, false);
        }
    }
}

void MatchSocial::OnVoiceParticipantRemoved(const voice::VoiceParticipant& participant) {
    PlayerDetails* player = SeatOfBackendID(participant.user);
    // Only the participant the seat holds now may clear it. If someone rejoined as 7 and the
    // removal of their old entry 5 arrives afterwards, it is ignored and the microphone stays.
    if (!player || player->VoiceParticipant != std::to_string(participant.id)) return;
    player->VoiceParticipant.reset();
    if (ProfileHandler* tile = _game.TileForSeat(player->ID)) {
        _game.SetActive(tile->MicObject, false);
        _game.SetActive(tile->SpeakingIndicator, false);
    }
}

// Speech from a muted player arrives here too, so the flag is checked at each event. Otherwise the
// next one would light the indicator that OnToggleMute has just put out.
void MatchSocial::OnSpeechChanged(const voice::VoiceParticipant& participant) {
    PlayerDetails* player = SeatOfBackendID(participant.user);
    if (!player) return;
    if (ProfileHandler* tile = _game.TileForSeat(player->ID))
        _game.SetActive(tile->SpeakingIndicator, participant.speaking && !player->Muted);
}

}  // namespace varn
