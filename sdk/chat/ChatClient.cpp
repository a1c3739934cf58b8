/*
 * Runs one chat session over a realtime transport and reports it to a listener. Link events are
 * gathered by PollLink(), either on a background thread that puts them in `_inbox` or inside
 * Service() itself, and Service() passes them in order to Handle(), which moves the state and
 * calls the listener. A session goes from Connect() through the link's Connected event, the Hello
 * and the service's Welcome; Disconnect() or the loss of the link ends it. `_mutex` guards the
 * inbox and the stop flag, and is not held while the listener is called.
 */
#include "sdk/chat/ChatClient.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "sdk/wire/ChatCodec.h"

namespace varn::chat {

namespace msg = wire::chat;
using realtime::TransportEvent;

namespace {
constexpr std::int64_t kPingEveryMs = 1000;
constexpr int kThreadWaitMs = 5;

// A steady clock, so a change of the system time can neither hold back the pings nor set off a
// burst of them.
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

const char* ChatStateName(ChatState state) {
    switch (state) {
        case ChatState::Uninitialized:
            return "Uninitialized";
        case ChatState::Connecting:
            return "Connecting";
        case ChatState::Authenticating:
            return "Authenticating";
        case ChatState::ConnectedToFrontEnd:
            return "ConnectedToFrontEnd";
        case ChatState::Disconnecting:
            return "Disconnecting";
        case ChatState::Disconnected:
            return "Disconnected";
    }
    // Reached by a value that has no case above. The switch has no default, so a compiler can warn
    // about an enumerator left out.
    return "Unknown";
}

std::unique_ptr<ChatClient> ChatClient::ForNetwork(ChatListener& listener, realtime::EnetEndpoint endpoint) {
    auto transport = std::make_unique<realtime::EnetTransport>(std::move(endpoint));
    // Taken before the transport is moved into the client, which owns it from then on; RunThread()
    // uses the pointer to wait on the socket.
    realtime::EnetTransport* enet = transport.get();
    std::unique_ptr<ChatClient> client(new ChatClient(listener, std::move(transport), SteadyMs, true));
    client->_enet = enet;
    return client;
}

std::unique_ptr<ChatClient> ChatClient::Polled(ChatListener& listener,
                                               std::unique_ptr<realtime::ClientTransport> transport,
                                               std::function<std::int64_t()> clock) {
    // Without a thread, the link is polled, and pings are sent, only as often as Service() is
    // called.
    return std::unique_ptr<ChatClient>(
        new ChatClient(listener, std::move(transport), std::move(clock), false));
}

ChatClient::ChatClient(ChatListener& listener, std::unique_ptr<realtime::ClientTransport> transport,
                       std::function<std::int64_t()> clock, bool backgroundThread)
    : _listener(listener), _transport(std::move(transport)), _clock(std::move(clock)) {
    if (backgroundThread) _thread = std::thread([this] { RunThread(); });
}

ChatClient::~ChatClient() {
    // The thread must be joined first, because it polls the transport that is closed next.
    StopThread();
    _transport->Close();
}

void ChatClient::StopThread() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    // A second call finds nothing to join and does no harm. The stop is final: Connect() refuses
    // from then on and Service() no longer polls.
    if (_thread.joinable()) _thread.join();
}

bool ChatClient::Connect(const std::string& appId, const std::string& appVersion, const ChatAuth& auth) {
    if (auth.ticket.empty()) return false;
    // A session still closing is refused too; Service() has to deliver its Disconnected event
    // first.
    if (_state != ChatState::Uninitialized && _state != ChatState::Disconnected) return false;
    {
        std::lock_guard lock(_mutex);
        if (_stop) return false;
        // Events of the previous link must not reach the new session: Handle() would take a
        // leftover Disconnected for the end of this one.
        _inbox.clear();
    }
    // Kept until the link is up, when Handle() sends it and clears the ticket; each connection
    // therefore needs a fresh Connect() with its own ticket.
    _hello = msg::Hello{msg::kChatProtocolVersion, appId, appVersion, auth.ticket, auth.nickname};
    _userId.clear();
    _cause = wire::DisconnectCause::None;
    _reason.clear();
    SetState(ChatState::Connecting);
    _transport->Open();
    _wake.notify_all();
    return true;
}

void ChatClient::Disconnect(wire::DisconnectCause cause) {
    if (_state == ChatState::Uninitialized || _state == ChatState::Disconnected) return;
    SetState(ChatState::Disconnecting);
    // Must come before Close(), while there is still a link to carry it.
    Send(msg::Bye{});
    _transport->Close();
    _linkOpen = false;
    std::lock_guard lock(_mutex);
    // The link says nothing more once closed: the client tells its own listener it is over.
    _inbox.clear();
    // The next Service() handles this like a real loss of the link, so OnDisconnected comes from
    // there and not from inside this call.
    _inbox.push_back(TransportEvent{TransportEvent::Kind::Disconnected, {}, cause});
}

bool ChatClient::Send(const msg::ClientMessage& message) {
    if (_state == ChatState::Uninitialized || _state == ChatState::Disconnected) return false;
    _transport->Send(msg::Encode(message));
    _transport->Flush();
    // Pushes the next idle ping back by a full interval.
    _lastSentMs = _clock();
    return true;
}

bool ChatClient::Subscribe(const std::vector<std::string>& channels) {
    // True means only that the message was handed to the transport. The service's answer comes
    // later through the listener, as OnSubscribed or OnOperationFailed.
    return CanChat() && Send(msg::Subscribe{channels});
}
bool ChatClient::Unsubscribe(const std::vector<std::string>& channels) {
    return CanChat() && Send(msg::Unsubscribe{channels});
}
bool ChatClient::PublishMessage(const std::string& channel, const std::string& message) {
    return CanChat() && Send(msg::Publish{channel, message});
}
bool ChatClient::SendPrivateMessage(const std::string& target, const std::string& message) {
    return CanChat() && Send(msg::SendPrivate{target, message});
}
bool ChatClient::SetOnlineStatus(int status, std::optional<std::string> message) {
    // The text field is filled in even when no message was given, so the has_value flag is what
    // tells the two cases apart.
    return CanChat() && Send(msg::SetStatus{status, message.has_value(), message.value_or("")});
}
bool ChatClient::AddFriends(const std::vector<std::string>& userIds) {
    return CanChat() && Send(msg::AddFriends{userIds});
}
bool ChatClient::RemoveFriends(const std::vector<std::string>& userIds) {
    return CanChat() && Send(msg::RemoveFriends{userIds});
}

void ChatClient::SetState(ChatState state) {
    if (_state == state) return;
    // Set before the call, so a listener that reads the state or calls back into the client meets
    // the new one.
    _state = state;
    _listener.OnChatStateChange(state);
}

void ChatClient::PollLink(std::vector<TransportEvent>& out) {
    // `out` may already hold events from the inbox; only those added by this poll may change
    // `_linkOpen`.
    const std::size_t before = out.size();
    const std::int64_t now = _clock();
    _transport->Poll(now, out);
    for (std::size_t i = before; i < out.size(); ++i) {
        if (out[i].kind == TransportEvent::Kind::Connected) _linkOpen = true;
        if (out[i].kind == TransportEvent::Kind::Disconnected) _linkOpen = false;
    }
    // The service counts a client it does not hear from as gone: say something when idle. A
    // client that is talking anyway needs no ping, and every ping costs the service a packet.
    if (_linkOpen && now - std::max(_lastPingMs, _lastSentMs.load()) >= kPingEveryMs) {
        // With the last ping at 4200 and the last send at 5000, the next ping is due at 6000,
        // counted from the later of the two.
        _lastPingMs = now;
        _transport->Send(msg::Encode(msg::ClientMessage(msg::Ping{now})));
        _transport->Flush();
    }
}

void ChatClient::RunThread() {
    std::vector<TransportEvent> got;
    std::unique_lock lock(_mutex);
    while (!_stop) {
        // Waiting and polling run without the lock, so Service() is held up only while events are
        // appended.
        lock.unlock();
        // Without a socket to wait on, the loop sleeps for the same 5 ms. PollLink() runs even
        // when nothing has arrived, since it also sends the pings.
        const int fd = _enet ? _enet->socketHandle() : -1;
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, kThreadWaitMs);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(kThreadWaitMs));
        }
        got.clear();
        PollLink(got);
        lock.lock();
        for (auto& e : got) _inbox.push_back(std::move(e));
    }
}

void ChatClient::Service() {
    std::vector<TransportEvent> events;
    if (!_thread.joinable()) {
        bool stopped;
        {
            std::lock_guard lock(_mutex);
            stopped = _stop;
            events.swap(_inbox);
        }
        // Polled events are added behind those from the inbox, which keeps their order. After
        // StopThread() a client that had a thread comes this way too, and then only empties the
        // inbox.
        if (!stopped) PollLink(events);
    } else {
        std::lock_guard lock(_mutex);
        // Swapped out so that the events are handled without the lock; a listener may call
        // Connect() or Disconnect(), which take it themselves.
        events.swap(_inbox);
    }
    for (const auto& e : events) Handle(e);
    // Hands over the last batch now; otherwise it would wait for the next call.
    FlushBatch();
}

void ChatClient::FlushBatch() {
    if (_batchChannel.empty()) return;
    // The batch is moved to locals and the members are emptied before the listener runs, so a call
    // back into the client finds no half-delivered batch.
    const std::string channel = std::move(_batchChannel);
    _batchChannel.clear();
    auto senders = std::move(_batchSenders);
    auto texts = std::move(_batchTexts);
    _batchSenders.clear();
    _batchTexts.clear();
    _listener.OnGetMessages(channel, senders, texts);
}

void ChatClient::Handle(const TransportEvent& event) {
    auto decoded = event.kind == TransportEvent::Kind::Message ? msg::DecodeServerMessage(event.bytes)
                                                               : Result<msg::ServerMessage>(Error{0, ""});
    // Messages of one channel that arrive together reach the listener as one list.
    const auto* channelMessage = decoded.ok() ? std::get_if<msg::ChannelMessage>(&decoded.value()) : nullptr;
    // Anything but another message of the same channel ends the batch first, which keeps the order
    // of arrival. Messages from channels a, a, b, a give three lists, of two, one and one.
    if (!channelMessage || channelMessage->channel != _batchChannel) FlushBatch();
    if (channelMessage && CanChat()) {
        _batchChannel = channelMessage->channel;
        _batchSenders.push_back(channelMessage->sender);
        _batchTexts.push_back(channelMessage->text);
        return;
    }
    switch (event.kind) {
        case TransportEvent::Kind::Connected:
            // A link that comes up after Disconnect() is ignored.
            if (_state != ChatState::Connecting) return;
            SetState(ChatState::Authenticating);
            Send(_hello);
            _hello.ticket.clear();  // kept no longer than needed
            return;
        case TransportEvent::Kind::Disconnected: {
            // A second Disconnected for the same session stops here, so the listener hears of the
            // end once.
            if (_state == ChatState::Disconnected || _state == ChatState::Uninitialized) return;
            // A cause announced by the service in a Disconnect message wins over the one the link
            // reports.
            const wire::DisconnectCause cause = _cause != wire::DisconnectCause::None ? _cause : event.cause;
            // Copied before the listener runs, because it may call Connect() at the state change,
            // and that resets `_cause` and `_reason`.
            const std::string reason = _reason;
            _userId.clear();
            SetState(ChatState::Disconnected);
            _listener.OnDisconnected(cause, reason);
            return;
        }
        case TransportEvent::Kind::Message:
            break;
    }
    if (_state == ChatState::Disconnected || _state == ChatState::Disconnecting) return;
    if (!decoded.ok()) return;  // a service we cannot read; its link ends on its own
    std::visit(
        [&](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, msg::Welcome>) {
                // Set before both callbacks, so the listener can already rely on the id.
                _userId = m.userId;
                SetState(ChatState::ConnectedToFrontEnd);
                _listener.OnConnected();
            } else if constexpr (std::is_same_v<T, msg::OpFailed>) {
                _listener.OnOperationFailed(m.code, m.message);
            } else if constexpr (std::is_same_v<T, msg::Subscribed>) {
                _listener.OnSubscribed(m.channels);
            } else if constexpr (std::is_same_v<T, msg::Unsubscribed>) {
                _listener.OnUnsubscribed(m.channels);
            } else if constexpr (std::is_same_v<T, msg::PrivateMessage>) {
                _listener.OnPrivateMessage(m.sender, m.text);
            } else if constexpr (std::is_same_v<T, msg::StatusUpdate>) {
                _listener.OnStatusUpdate(m.userId, m.status, m.hasMessage, m.message);
            } else if constexpr (std::is_same_v<T, msg::Disconnect>) {
                // Only noted here; the session ends, and the listener is told, when the link's
                // Disconnected event follows.
                _cause = m.cause;
                _reason = m.message;
            }
        },
        decoded.value());
}

}  // namespace varn::chat
