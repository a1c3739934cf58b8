/*
 * Connects the chat core to the ENet host. ChatServer passes connects, messages, ticks and
 * shutdown from the host straight to the core. Session tickets take a detour: the core hands them
 * to the ticket worker, and Poll brings the answers back on the host's loop. Start turns flags
 * into the core's settings, checks them, derives the wire limits and then hands a ready ChatServer
 * to Serve. Without a usable backend it may return early with no port, which counts as success.
 */
#include "apps/varnd/ChatService.h"

#include <algorithm>
#include <chrono>

#include "apps/varnd/ChatTicketWorker.h"
#include "apps/varnd/EnetServiceHost.h"
#include "services/chat/ChatCore.h"

namespace varnd {
namespace {

// The core's clock. Wall time keeps its meaning over a restart, which matters because held
// messages stay in a file between runs.
std::int64_t UnixMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class ChatServer : public EnetServiceCore {
  public:
    // The core is built in the body because it is given references to the worker and the held
    // store, which must exist first.
    ChatServer(varn::chat::ChatConfig config, EnetServiceHost& host, TicketVerifier verifier, int threads,
               std::unique_ptr<varn::chat::HeldMessageStore> held, varn::wire::LogSink log)
        : _held(std::move(held)), _tickets(std::move(verifier), threads) {
        _core = std::make_unique<varn::chat::ChatCore>(std::move(config), UnixMs, host, _tickets, *_held,
                                                       std::move(log));
    }
    void OnConnected(ConnectionId connection) override { _core->OnConnected(connection); }
    void OnMessage(ConnectionId connection, std::span<const std::uint8_t> bytes) override {
        _core->OnMessage(connection, bytes);
    }
    void OnDisconnected(ConnectionId connection) override { _core->OnDisconnected(connection); }
    void Tick() override { _core->Tick(); }
    // Drain calls back before it returns, on the thread that called Poll, so answers reach the
    // core between its other events and not during them.
    void Poll() override {
        _tickets.Drain(
            [this](ConnectionId c, const varn::Result<std::string>& a) { _core->OnTicketChecked(c, a); });
    }
    void Shutdown() override { _core->Shutdown(); }

  private:
    // The order of the members matters: they are destroyed from the last up, so the core goes
    // first, then the worker joins its threads, then the held store goes.
    std::unique_ptr<varn::chat::HeldMessageStore> _held;
    ChatTicketWorker _tickets;
    std::unique_ptr<varn::chat::ChatCore> _core;
};

}  // namespace

void ChatService::AddFlags(FlagSet& flags) {
    // The defaults are read from a default ChatConfig, so the flags and the core's own values
    // cannot drift apart.
    varn::chat::ChatConfig d;
    flags.AddInt("chat-port", 0, "UDP port of the chat service; 0 picks a free one");
    flags.AddInt("chat-timeout-ms", d.serverTimeoutMs,
                 "silence after which a chat client counts as gone (offline)");
    flags.AddInt("chat-max-message-bytes", static_cast<long long>(d.maxTextBytes),
                 "longest channel or private message text");
    flags.AddInt("chat-rate", static_cast<long long>(d.rateMessagesPerSecond),
                 "messages per second a chat client may send, sustained");
    flags.AddInt("chat-burst", static_cast<long long>(d.rateBurst),
                 "messages a chat client may send in one burst");
    flags.AddInt("chat-max-channels", static_cast<long long>(d.maxChannelsPerUser),
                 "channels a chat client may subscribe at once");
    flags.AddInt("chat-max-status-list", static_cast<long long>(d.maxStatusListLength),
                 "user ids a chat client may follow the status of");
    flags.AddInt("chat-max-channel-name", static_cast<long long>(d.maxChannelNameLength),
                 "longest channel name (also app ids and user ids)");
    flags.AddInt("chat-max-held", static_cast<long long>(d.maxHeldPerUser),
                 "private messages kept for one user who is not signed in");
    flags.AddInt("chat-held-hours", d.maxHeldAgeMs / 3600000,
                 "hours a private message is kept for an offline user");
    flags.AddInt("chat-ticket-threads", 4, "threads that check session tickets with the backend");
}

varn::Result<BoundPorts> ChatService::Start(const DaemonConfig& config) {
    const FlagSet& f = *config.flags;
    varn::chat::ChatConfig cc;
    cc.maxCcu = config.maxCcu;
    cc.serverTimeoutMs = f.GetInt("chat-timeout-ms");
    cc.maxTextBytes = static_cast<std::size_t>(f.GetInt("chat-max-message-bytes"));
    cc.rateMessagesPerSecond = static_cast<double>(f.GetInt("chat-rate"));
    cc.rateBurst = static_cast<double>(f.GetInt("chat-burst"));
    cc.maxChannelsPerUser = static_cast<std::size_t>(f.GetInt("chat-max-channels"));
    cc.maxStatusListLength = static_cast<std::size_t>(f.GetInt("chat-max-status-list"));
    cc.maxChannelNameLength = static_cast<std::size_t>(f.GetInt("chat-max-channel-name"));
    cc.maxHeldPerUser = static_cast<std::size_t>(f.GetInt("chat-max-held"));
    // 48 hours become 172800000 ms; the check below therefore compares with 3600000, the one hour
    // its message names.
    cc.maxHeldAgeMs = f.GetInt("chat-held-hours") * 3600000;
    const long long port = f.GetInt("chat-port");
    const long long threads = f.GetInt("chat-ticket-threads");
    if (port < 0 || port > 65535) return varn::Error{2, "--chat-port must be 0 to 65535"};
    if (cc.serverTimeoutMs < 1000 || cc.rateMessagesPerSecond < 1 || cc.rateBurst < 1 ||
        cc.maxTextBytes < 64 || cc.maxTextBytes > 1024 * 1024 || cc.maxChannelsPerUser < 1 ||
        cc.maxStatusListLength < 1 || cc.maxChannelNameLength < 16 || cc.maxChannelNameLength > 4096 ||
        cc.maxHeldPerUser < 1 || cc.maxHeldAgeMs < 3600000 || threads < 1 || threads > 64)
        return varn::Error{
            2,
            "--chat-timeout-ms needs at least 1000; --chat-rate, --chat-burst, --chat-max-channels, "
            "--chat-max-status-list, --chat-max-held and --chat-held-hours at least 1; "
            "--chat-max-message-bytes 64 to 1048576; --chat-max-channel-name 16 to 4096; "
            "--chat-ticket-threads 1 to 64"};
    // The wire limits follow the service's own: the largest message is a long text, or a whole
    // status list, with room for the framing; the core then says which limit a client broke.
    const std::size_t maxName = cc.maxChannelNameLength;
    // One byte more than the longest string allowed: a text just over the limit still decodes, and
    // the core can refuse it with the proper reason.
    cc.limits.maxString = std::max({cc.maxTextBytes, maxName, cc.maxStatusMessageBytes}) + 1;
    // With 100 status ids and 50 channels this is 100 * 2 + 8 = 208.
    cc.limits.maxArray = std::max(cc.maxStatusListLength, cc.maxChannelsPerUser) * 2 + 8;
    // The largest of a long text, a full array and a floor of 16384. With maxName 256, 4096 text
    // bytes and an array of 208 these are 4864, 54352 and 16384, so 54352 wins.
    cc.limits.maxMessageBytes = std::max(
        {cc.maxTextBytes + 2 * maxName + 256, cc.limits.maxArray * (maxName + 5) + 64, std::size_t{16384}});

    auto verifier = TicketVerifier::FromConfig(config);
    // A backend address that was given but cannot be used is an error; with none given, the daemon
    // goes on without chat.
    if (!verifier.ok() && !config.flags->GetString("backend-address").empty()) return verifier.error();
    if (!verifier.ok()) {
        // Without a backend nobody can sign in: a daemon started for rooms alone stays up.
        config.log->Write(varn::wire::LogLevel::Warn, "chat",
                          "not started: " + verifier.error().message + " (or pass --no-chat)");
        return BoundPorts{};
    }
    // Opened after the early return, so a daemon that runs without chat does not touch the file.
    auto held = varn::chat::HeldMessageStore::Open(config.dataDir + "/chat-held.db");
    if (!held.ok()) return held.error();
    // The verifier is passed as a copy, since the log line below still asks it for host and port.
    auto server = std::make_unique<ChatServer>(cc, NewHost(), verifier.value(), static_cast<int>(threads),
                                               std::move(held).value(), config.log->SinkFor("chat"));
    EnetHostSettings hs;
    hs.bind = config.bind;
    hs.port = static_cast<int>(port);
    // 64 slots above maxCcu, capped at 4095, the most peers an ENet host can have: 100 gives 164,
    // 5000 gives 4095.
    hs.peers = std::min<std::size_t>(static_cast<std::size_t>(config.maxCcu) + 64, 4095);
    // The same limit as the decoder's, so the transport does not turn away a message that the core
    // would accept.
    hs.maxMessageBytes = cc.limits.maxMessageBytes;
    // ENet itself drops a link it has not heard for the time-out, so a lost client goes offline
    // within it even while its last message is still being resent.
    hs.peerTimeoutMs = static_cast<int>(cc.serverTimeoutMs);
    auto bound = Serve(std::move(server), hs);
    if (!bound.ok()) return bound.error();
    config.log->Write(varn::wire::LogLevel::Info, "chat",
                      "serving on " + config.bind + ":" + std::to_string(bound.value()) +
                          ", session tickets checked by the backend at " + verifier.value().host() + ":" +
                          std::to_string(verifier.value().port()));
    return BoundPorts{{"chat", bound.value()}};
}

}  // namespace varnd
