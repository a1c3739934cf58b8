/*
 * Runs the client side of a voice session: login and channel membership over JSON lines, speech
 * over datagrams. The transport's thread only queues lines and the close reason; Service must be
 * called regularly to take them out, update the state and report changes. Media does not wait for
 * Service: incoming datagrams go straight to the mixer, CaptureFrame encodes and sends,
 * PlaybackFrame mixes. Login starts the bind exchange and must succeed before JoinChannel; frames
 * are sent only while bound, in a channel and unmuted. Levels pass from the audio threads to
 * Service under _levelMutex.
 */
#include "sdk/voice/VoiceClient.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "sdk/wire/VoicePackets.h"

namespace varn::voice {

using json = nlohmann::json;

namespace {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

VoiceParticipant FromJson(const json& j) {
    VoiceParticipant p;
    p.id = j.value("id", 0u);
    p.user = j.value("user", "");
    p.micMuted = j.value("muted", false);
    return p;
}

// A message "full" with code 7 reads "full (7)"; with both absent it is "refused (0)".
std::string Message(const json& m) {
    return m.value("message", std::string("refused")) + " (" + std::to_string(m.value("code", 0)) + ")";
}

}  // namespace

const char* VoiceLoginStateName(VoiceLoginState state) {
    switch (state) {
        case VoiceLoginState::LoggedOut:
            return "LoggedOut";
        case VoiceLoginState::LoggingIn:
            return "LoggingIn";
        case VoiceLoginState::LoggedIn:
            return "LoggedIn";
        case VoiceLoginState::LoggingOut:
            return "LoggingOut";
    }
    return "LoggedOut";
}

VoiceClient::VoiceClient(std::unique_ptr<VoiceTransport> transport, VoiceClientOptions options)
    : _transport(std::move(transport)), _options(options) {}

VoiceClient::~VoiceClient() {
    if (_open) _transport->Close();
}

void VoiceClient::Login(const std::string& user, const std::string& token, Done done) {
    if (_state != VoiceLoginState::LoggedOut) {
        if (done) done(false, "already logged in or logging in");
        return;
    }
    // Made once and kept for later logins. The lock is there because CaptureFrame reads _encoder
    // on the capture thread.
    if (!_encoder) {
        auto encoder = VoiceEncoder::Create(_options.bitrate, _options.complexity);
        if (!encoder) {
            if (done) done(false, encoder.error().message);
            return;
        }
        std::lock_guard lock(_captureMutex);
        _encoder.emplace(std::move(encoder).value());
    }
    if (!_open) {
        {
            // Clear what an earlier connection left before Open starts a thread that can add more;
            // an old close reason would end the new session at the next Service.
            std::lock_guard lock(_queueMutex);
            _closedWhy.reset();
            _lines.clear();
        }
        if (auto opened = _transport->Open(this); !opened) {
            if (done) done(false, opened.error().message);
            return;
        }
        _open = true;
    }
    _user = user;
    _loginDone = std::move(done);
    SetState(VoiceLoginState::LoggingIn);
    _transport->SendLine(json{{"op", "login"}, {"user", user}, {"token", token}}.dump());
}

void VoiceClient::JoinChannel(const std::string& channel, const std::string& token, Done done) {
    if (_state != VoiceLoginState::LoggedIn) {
        if (done) done(false, "log in first");
        return;
    }
    // Answers are matched by their op alone, so one join may wait at a time. The slot is an
    // optional: a join with an empty callback still occupies it.
    if (_joinDone) {
        if (done) done(false, "a join is under way");
        return;
    }
    _joinDone = std::move(done);
    _transport->SendLine(json{{"op", "join"}, {"channel", channel}, {"token", token}}.dump());
}

void VoiceClient::LeaveChannel() {
    if (_channel.empty()) return;
    _transport->SendLine(json{{"op", "leave"}}.dump());
    // Local state goes at once; Handle expects no answer to a leave.
    ClearChannel(true);
}

void VoiceClient::Logout() {
    if (_state == VoiceLoginState::LoggedOut && !_open) return;
    SetState(VoiceLoginState::LoggingOut);
    ClearChannel(true);
    if (_open) {
        _transport->Close();
        _open = false;
    }
    // Cleared after Close, which in NetworkVoiceTransport joins the thread, so a late bind answer
    // cannot set it again.
    _bound = false;
    _session = 0;
    // The callbacks run while the state is still LoggingOut, so a Login made from inside one is
    // refused.
    Finish(_loginDone, false, "logged out");
    Finish(_joinDone, false, "logged out");
    SetState(VoiceLoginState::LoggedOut);
}

// The pointer lasts only until the participant list changes, as on a join, a leave, or an "added"
// or "removed" line.
const VoiceParticipant* VoiceClient::FindParticipant(uint32_t id) const {
    auto it =
        std::find_if(_participants.begin(), _participants.end(), [&](const auto& p) { return p.id == id; });
    return it == _participants.end() ? nullptr : &*it;
}

const VoiceParticipant* VoiceClient::FindParticipantByUser(const std::string& user) const {
    auto it = std::find_if(_participants.begin(), _participants.end(),
                           [&](const auto& p) { return p.user == user; });
    return it == _participants.end() ? nullptr : &*it;
}

VoiceParticipant* VoiceClient::Find(uint32_t id) {
    return const_cast<VoiceParticipant*>(FindParticipant(id));
}

void VoiceClient::SetInputMuted(bool muted) {
    // The exchange stores the new value and returns the old in one step, so repeating a setting
    // sends nothing. A mute set before login is kept and sent after the join.
    if (_inputMuted.exchange(muted) == muted) return;
    if (_state == VoiceLoginState::LoggedIn)
        _transport->SendLine(json{{"op", "mute"}, {"muted", muted}}.dump());
    if (VoiceParticipant* self = Find(_selfId)) {
        self->micMuted = muted;
        if (onParticipantUpdated) onParticipantUpdated(*self);
    }
}

void VoiceClient::SetParticipantMuted(uint32_t id, bool muted) {
    VoiceParticipant* p = Find(id);
    if (!p || p->mutedHere == muted) return;
    p->mutedHere = muted;
    // Only the mixer's gain changes and p->gain is kept: at gain 2, muting sets 0 and unmuting
    // brings back 2. The service is not told.
    _mixer.SetGain(id, muted ? 0.f : p->gain);
    if (onParticipantUpdated) onParticipantUpdated(*p);
}

void VoiceClient::SetParticipantGain(uint32_t id, float gain) {
    VoiceParticipant* p = Find(id);
    if (!p) return;
    // While the participant is muted here the gain is only stored; SetParticipantMuted applies it
    // later.
    p->gain = std::clamp(gain, 0.f, 4.f);
    if (!p->mutedHere) _mixer.SetGain(id, p->gain);
}

void VoiceClient::SetState(VoiceLoginState state) {
    if (_state == state) return;
    _state = state;
    if (onLoginStateChanged) onLoginStateChanged(state);
}

void VoiceClient::Finish(std::optional<Done>& slot, bool ok, const std::string& error) {
    if (!slot) return;
    // Empty the slot before the call, so the callback runs once and may start a new request that
    // fills the same slot.
    Done done = std::move(*slot);
    slot.reset();
    if (done) done(ok, error);
}

void VoiceClient::ClearChannel(bool report) {
    // Cleared first, so that new datagrams stop reaching the mixer and captured frames are no
    // longer sent before the rest is torn down.
    _inChannel = false;
    _selfId = 0;
    _channel.clear();
    // The list is emptied before the reports, so a callback sees the channel as already left and
    // may change the list without disturbing the loop.
    auto gone = std::move(_participants);
    _participants.clear();
    _mixer.Clear();
    if (report && onParticipantRemoved)
        for (const auto& p : gone) onParticipantRemoved(p);
}

// Transport thread: only queue.
void VoiceClient::OnControlLine(std::string line) {
    std::lock_guard lock(_queueMutex);
    _lines.push_back(std::move(line));
}

// Runs on the transport thread. Media outside a channel is dropped. A bind answer is the type byte
// and a 4-byte session number; one for another session is ignored.
void VoiceClient::OnDatagram(std::span<const uint8_t> d) {
    if (d.empty()) return;
    if (d[0] == kRelayedMedia) {
        if (_inChannel) _mixer.OnDatagram(d);
    } else if (d[0] == kBound && d.size() == 5 && GetU32(d.data() + 1) == _selfSession.load()) {
        _bound = true;
    }
}

void VoiceClient::OnTransportClosed(std::string why) {
    std::lock_guard lock(_queueMutex);
    _closedWhy = std::move(why);
}

void VoiceClient::SendBind() {
    // Layout: the type byte, the session number in bytes 1 to 4, then the secret from byte 5.
    // _lastBindMs spaces the repeats that Service sends.
    uint8_t bind[kBindBytes] = {kBind};
    PutU32(bind + 1, _session);
    std::copy(std::begin(_secret), std::end(_secret), bind + 5);
    _transport->SendDatagram(bind);
    _lastBindMs = SteadyMs();
}

void VoiceClient::Service() {
    std::deque<std::string> lines;
    std::optional<std::string> closed;
    {
        // Swap the queue out under the lock and handle it after, so callbacks never hold up the
        // transport thread.
        std::lock_guard lock(_queueMutex);
        lines.swap(_lines);
        closed.swap(_closedWhy);
    }
    for (const auto& line : lines) Handle(line);
    // Lines come before the close, so a refused login reports the service's own message. Handle
    // has then cleared _open, and the close reason is passed over.
    if (closed && _open) {
        _transport->Close();
        _open = false;
        _bound = false;
        ClearChannel(true);
        Finish(_loginDone, false, *closed);
        Finish(_joinDone, false, *closed);
        SetState(VoiceLoginState::LoggedOut);
    }
    // The relay learns our UDP address from a bind; repeated until it answers (UDP may lose it).
    if (_state == VoiceLoginState::LoggedIn && !_bound && SteadyMs() - _lastBindMs >= 200) SendBind();
    UpdateLevels();
}

void VoiceClient::Handle(const std::string& line) {
    // With exceptions off, a malformed line parses to a value that is not an object and is
    // ignored.
    const json m = json::parse(line, nullptr, false);
    if (!m.is_object()) return;
    const std::string op = m.value("op", "");
    const bool ok = m.value("ok", false);
    if (op == "login") {
        if (!ok) {
            _open = false;
            _transport->Close();
            // The state is LoggedOut before the login callback runs, so that callback may log in
            // again at once.
            SetState(VoiceLoginState::LoggedOut);
            Finish(_loginDone, false, Message(m));
            return;
        }
        _session = m.value("session", 0u);
        // Must be set before SendBind, because the transport thread compares the answer with it.
        _selfSession = _session;
        const std::string secret = m.value("secret", "");
        // Two hex digits make a byte: "0aff" gives 10 and 255. It stops after 16 bytes or at the
        // last whole pair.
        for (std::size_t i = 0; i < 16 && 2 * i + 1 < secret.size(); ++i)
            _secret[i] = uint8_t(std::stoi(secret.substr(2 * i, 2), nullptr, 16));
        SetState(VoiceLoginState::LoggedIn);
        SendBind();
        Finish(_loginDone, true, "");
    } else if (op == "join") {
        if (!ok) {
            Finish(_joinDone, false, Message(m));
            return;
        }
        // The old channel is dropped only on success; a refused join leaves it as it was.
        ClearChannel(true);
        _channel = m.value("channel", "");
        const uint32_t self = m.value("self", 0u);
        for (const auto& j : m.value("participants", json::array())) {
            VoiceParticipant p = FromJson(j);
            p.isLocal = p.id == self;
            if (p.isLocal) p.micMuted = _inputMuted;
            _participants.push_back(p);
        }
        _selfId = self;
        // Set after _selfId, so that the capture thread does not report a live level under the old
        // id.
        _inChannel = true;
        if (_inputMuted) _transport->SendLine(json{{"op", "mute"}, {"muted", true}}.dump());
        Finish(_joinDone, true, "");
        // Loops over a copy, since a callback may leave the channel or otherwise change the list.
        if (onParticipantAdded)
            for (const auto& p : std::vector<VoiceParticipant>(_participants)) onParticipantAdded(p);
    } else if (op == "added" && m.value("channel", "") == _channel) {
        VoiceParticipant p = FromJson(m.value("participant", json::object()));
        // A participant already in the list, perhaps from the join answer, is not added or
        // reported twice.
        if (Find(p.id)) return;
        _participants.push_back(p);
        if (onParticipantAdded) onParticipantAdded(p);
    } else if (op == "removed" && m.value("channel", "") == _channel) {
        const uint32_t id = m.value("participant", json::object()).value("id", 0u);
        auto it = std::find_if(_participants.begin(), _participants.end(),
                               [&](const auto& p) { return p.id == id; });
        if (it == _participants.end()) return;
        VoiceParticipant gone = *it;
        _participants.erase(it);
        _mixer.Forget(id);
        if (onParticipantRemoved) onParticipantRemoved(gone);
    } else if (op == "updated" && m.value("channel", "") == _channel) {
        const VoiceParticipant u = FromJson(m.value("participant", json::object()));
        if (VoiceParticipant* p = Find(u.id)) {
            // Take only the mute flag: gain, mutedHere, speaking and energy are local and would be
            // lost if the whole entry were replaced.
            p->micMuted = u.micMuted;
            if (onParticipantUpdated) onParticipantUpdated(*p);
        }
    }
}

void VoiceClient::UpdateLevels() {
    std::vector<SpeakerLevel> levels;
    {
        std::lock_guard lock(_levelMutex);
        levels = _levels;
        levels.push_back(_localLevel);
    }
    const int64_t now = SteadyMs();
    const bool energyDue = now - _lastEnergyMs >= 100;
    if (energyDue) _lastEnergyMs = now;
    for (const auto& level : levels) {
        VoiceParticipant* p = Find(level.participant);
        if (!p) continue;
        if (p->speaking != level.speaking) {
            p->speaking = level.speaking;
            if (onSpeechDetected) onSpeechDetected(*p);
        }
        // Speech changes are reported at once, energy at most every 100 ms. The comparison is with
        // the last reported value, so small steps add up: from 0.100, 0.101 is passed over but
        // 0.103 is reported.
        if (energyDue && std::fabs(p->energy - level.energy) > 0.002f) {
            p->energy = level.energy;
            if (onAudioEnergyChanged) onAudioEnergyChanged(*p);
        }
    }
}

void VoiceClient::CaptureFrame(const int16_t* pcm) {
    ++_framesCaptured;
    const float energy = FrameEnergy(pcm, kFrameSamples);
    std::lock_guard lock(_captureMutex);
    // Time advances for unsent frames too, while _seq counts only packets, so silence shows as a
    // gap in time and not as lost frames.
    _timestamp += kFrameSamples;
    const bool loud = energy >= _options.speechEnergy;
    // Bridges short pauses: with hangoverFrames at 2, two quiet frames after the last loud one
    // still count as speech and the third does not.
    if (loud) _hangover = _options.hangoverFrames;
    const bool speech = loud || _hangover > 0;
    if (!loud && _hangover > 0) --_hangover;
    const bool live = _inChannel && !_inputMuted;
    {
        std::lock_guard levelLock(_levelMutex);
        _localLevel = {_selfId, live ? energy : 0.f, live && speech};
    }
    // A quiet frame gets past this test only while _sending is set, which lets exactly the closing
    // frame through.
    if (!live || !_bound || !_encoder || (!speech && !_sending)) {
        _sending = false;
        return;
    }
    uint8_t packet[kMediaHeaderBytes + kMaxOpusFrameBytes];
    // Encoded behind the space left for the header, so the packet needs no second copy.
    const int n = _encoder->Encode(pcm, packet + kMediaHeaderBytes, kMaxOpusFrameBytes);
    if (n <= 0) return;
    // The frame after the speech ends closes the spurt, so the listener stops at once.
    const bool last = !speech;
    packet[0] = kMedia;
    // Bytes 1 and 2 hold the sequence number, 3 to 6 the timestamp and 7 the flags.
    PutU16(packet + 1, _seq++);
    PutU32(packet + 3, _timestamp);
    packet[7] = last ? kFlagEndOfSpurt : 0;
    _transport->SendDatagram(std::span<const uint8_t>(packet, kMediaHeaderBytes + std::size_t(n)));
    _sending = !last;
    ++_framesSent;
    _bytesSent += std::size_t(n) + kMediaHeaderBytes;
}

void VoiceClient::PlaybackFrame(int16_t* out) {
    std::vector<SpeakerLevel> levels;
    // Mix into a local list and lock only to hand it over, so UpdateLevels does not wait for the
    // mixing.
    _mixer.Mix(out, &levels);
    ++_framesMixed;
    std::lock_guard lock(_levelMutex);
    _levels = std::move(levels);
}

VoiceClientCounters VoiceClient::counters() const {
    return VoiceClientCounters{_framesCaptured, _framesSent, _bytesSent, _framesMixed, _mixer.counters()};
}

}  // namespace varn::voice
