// VoiceCore: the voice service without a transport. Control connections (one per client,
// newline-separated JSON, see docs/voice-protocol.md) log in with a signed login token and join
// one channel with a signed join token; every member of a channel hears of participants added,
// updated and removed. Datagrams from a bound address are Opus frames that the core forwards,
// undecoded, to the channel's other members (a selective forwarder: it never mixes).
//
// Limits: datagram size, datagrams a second per participant (a token bucket), participants per
// channel, sessions. A control connection that breaks the protocol is answered and closed.
//
// Single-threaded; time comes from the caller (milliseconds, wall clock, for token expiry).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdk/wire/LogSink.h"
#include "services/tokens/AccessTokens.h"

namespace varn::voice {

using ControlId = uint64_t;
// An IPv4 address and port (or an in-process client's number), as one key.
using Endpoint = uint64_t;

struct VoiceConfig {
    std::string issuer = "varn";
    std::string tokenKey;
    std::size_t maxSessions = 5000;
    std::size_t maxParticipantsPerChannel = 16;
    std::size_t maxDatagramBytes = 512;
    double packetsPerSecond = 75;  // 50 a second of speech plus room for bursts
    double packetBurst = 100;
    std::size_t maxControlLineBytes = 4096;
};

struct VoiceStats {
    std::size_t sessions = 0, channels = 0;
    uint64_t datagramsIn = 0, forwarded = 0, dropped = 0;
};

// Where the core's answers go.
class VoiceSink {
  public:
    virtual ~VoiceSink() = default;
    virtual void SendControl(ControlId to, std::string line) = 0;  // one JSON line, without '\n'
    virtual void CloseControl(ControlId id) = 0;
};

// Datagrams to send, filled by OnDatagram: each entry points into the batch's own storage.
class ForwardBatch {
  public:
    struct Entry {
        Endpoint to;
        uint32_t offset, size;
    };
    void Clear() {
        _bytes.clear();
        _entries.clear();
    }
    uint8_t* Append(std::size_t size) {
        _start = _bytes.size();
        _bytes.resize(_start + size);
        return _bytes.data() + _start;
    }
    void SendLast(Endpoint to) {
        _entries.push_back({to, uint32_t(_start), uint32_t(_bytes.size() - _start)});
    }
    const std::vector<Entry>& entries() const { return _entries; }
    const uint8_t* data(const Entry& e) const { return _bytes.data() + e.offset; }
    bool empty() const { return _entries.empty(); }

  private:
    std::vector<uint8_t> _bytes;
    std::vector<Entry> _entries;
    std::size_t _start = 0;
};

class VoiceCore {
  public:
    VoiceCore(VoiceConfig config, VoiceSink& sink, wire::LogSink log = {});
    ~VoiceCore();

    void OnControlOpened(ControlId id);
    // One line of a control connection (without its newline), at wall-clock time `nowMs`.
    void OnControlLine(ControlId id, std::string_view line, int64_t nowMs);
    void OnControlClosed(ControlId id);
    // One datagram from `from`; answers and forwarded copies are appended to `out`.
    void OnDatagram(Endpoint from, std::span<const uint8_t> bytes, int64_t nowMs, ForwardBatch& out);

    VoiceStats stats() const;
    const VoiceConfig& config() const { return _config; }

  private:
    struct Channel;
    struct Session {
        ControlId control = 0;
        uint32_t id = 0;  // the session number, also the participant id
        std::string user;
        uint8_t secret[16] = {};
        bool loggedIn = false;
        bool muted = false;
        Channel* channel = nullptr;
        Endpoint endpoint = 0;
        bool bound = false;
        double tokens = 0;
        int64_t lastRefillMs = 0;
    };
    struct Channel {
        std::string name;
        std::vector<Session*> members;
    };

    void Login(Session& s, const std::string& user, const std::string& token, int64_t nowMs);
    void Join(Session& s, const std::string& channel, const std::string& token, int64_t nowMs);
    void Leave(Session& s);
    void SetMuted(Session& s, bool muted);
    void Refuse(Session& s, std::string_view op, int code, const std::string& message);
    void Broadcast(Channel& c, const std::string& line, const Session* except);
    bool TakeToken(Session& s, int64_t nowMs);
    void Log(wire::LogLevel level, const std::string& line) const;

    VoiceConfig _config;
    VoiceSink& _sink;
    wire::LogSink _log;
    tokens::NonceLedger _nonces;
    std::unordered_map<ControlId, std::unique_ptr<Session>> _sessions;
    std::unordered_map<uint32_t, Session*> _sessionsById;
    std::unordered_map<Endpoint, Session*> _byEndpoint;
    std::unordered_map<std::string, std::unique_ptr<Channel>> _channels;
    uint32_t _nextSessionId = 0;
    uint64_t _datagramsIn = 0, _forwarded = 0, _dropped = 0;
};

}  // namespace varn::voice
