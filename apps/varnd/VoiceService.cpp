/*
 * Checks the voice flags, loads the token key, and runs one VoiceServer built from them. Start
 * publishes the port the server really bound; Stop destroys the server, and a later Start would
 * build a new one.
 */
#include "apps/varnd/VoiceService.h"

#include "services/tokens/AccessTokens.h"
#include "services/voice/VoiceServer.h"

namespace varnd {

// Defined here because the header only forward-declares VoiceServer, and the unique_ptr member
// needs the complete type.
VoiceService::VoiceService() = default;

VoiceService::~VoiceService() {
    Stop();
}

void VoiceService::AddFlags(FlagSet& flags) {
    flags.AddInt("voice-port", 0,
                 "TCP (control) and UDP (media) port of the voice service; 0 picks a free one");
    flags.AddString("voice-issuer", "varn",
                    "issuer that the backend signs voice tokens under and the voice service expects");
    flags.AddInt("voice-channel-size", 16, "most participants in one voice channel");
    flags.AddInt("voice-packet-rate", 75, "most voice packets a second per participant");
    flags.AddInt("voice-max-packet-bytes", 512, "largest voice packet accepted");
}

varn::Result<BoundPorts> VoiceService::Start(const DaemonConfig& config) {
    const FlagSet& f = *config.flags;
    const long long port = f.GetInt("voice-port");
    const long long channelSize = f.GetInt("voice-channel-size");
    const long long rate = f.GetInt("voice-packet-rate");
    const long long packetBytes = f.GetInt("voice-max-packet-bytes");
    // The ranges are checked on the wide values, before the casts below narrow them, and before
    // the key file is touched. Code 2 makes the daemon exit with 2, as for a flag that does not
    // parse.
    if (port < 0 || port > 65535) return varn::Result<BoundPorts>::Fail(2, "--voice-port must be 0 to 65535");
    if (channelSize < 2 || channelSize > 256)
        return varn::Result<BoundPorts>::Fail(2, "--voice-channel-size must be 2 to 256");
    if (rate < 10 || rate > 1000)
        return varn::Result<BoundPorts>::Fail(2, "--voice-packet-rate must be 10 to 1000");
    if (packetBytes < 64 || packetBytes > 1400)
        return varn::Result<BoundPorts>::Fail(2, "--voice-max-packet-bytes must be 64 to 1400");
    auto key = varn::tokens::LoadOrCreateTokenKey(config.dataDir + "/token.key");
    if (!key) return key.error();

    varn::voice::VoiceServerConfig vc;
    vc.host = config.bind;
    vc.port = int(port);
    vc.maxConnections = std::size_t(config.maxCcu);
    vc.core.tokenKey = std::move(key).value();
    vc.core.issuer = f.GetString("voice-issuer");
    vc.core.maxSessions = std::size_t(config.maxCcu);
    vc.core.maxParticipantsPerChannel = std::size_t(channelSize);
    vc.core.packetsPerSecond = double(rate);
    // The burst is one and a half seconds' worth of packets: at the default rate of 75 it is
    // 112.5.
    vc.core.packetBurst = double(rate) * 1.5;
    vc.core.maxDatagramBytes = std::size_t(packetBytes);
    _server = std::make_unique<varn::voice::VoiceServer>(std::move(vc), config.log->SinkFor("voice"));
    if (auto s = _server->Start(); !s) {
        // A server that failed to start is dropped, so _server is set after Start only if it
        // succeeded.
        _server.reset();
        return s.error();
    }
    config.log->Write(varn::wire::LogLevel::Info, "voice",
                      "serving on " + config.bind + ":" + std::to_string(_server->port()) + " (TCP and UDP)");
    // Asks the server rather than the flag, since port 0 leaves the choice to the bind.
    return BoundPorts{{"voice", _server->port()}};
}

void VoiceService::Stop() {
    // Resetting an empty pointer does nothing, so the destructor may call this again after an
    // explicit Stop.
    _server.reset();
}

}  // namespace varnd
