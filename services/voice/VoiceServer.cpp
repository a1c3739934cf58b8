/*
 * Runs the voice core on one thread over TCP control connections and a UDP socket that share a
 * port number. A single epoll loop feeds complete lines and received datagrams to the core, and
 * the core answers through the sink interface that the loop itself implements. Connections to be
 * closed are queued and dropped at the end of a round. Other threads reach the loop only through
 * the stop flag, the wake descriptor and a copy of the statistics under a mutex. Start binds
 * before it launches the thread, and Stop joins it before freeing the loop.
 */
#include "services/voice/VoiceServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace varn::voice {

namespace {

constexpr int kBatch = 64;
constexpr std::size_t kMaxPendingOutBytes = 256 * 1024;
// File descriptors are non-negative ints, below 2^31, so these tags can never equal the tag of a
// connection, which is its descriptor.
constexpr uint64_t kListenTag = 1ULL << 62, kUdpTag = (1ULL << 62) + 1, kWakeTag = (1ULL << 62) + 2;

int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Endpoint EndpointOf(const sockaddr_in& a) {
    return (uint64_t(ntohl(a.sin_addr.s_addr)) << 16) | ntohs(a.sin_port);
}

// Undoes EndpointOf: bits 16 to 47 are the address, the low 16 the port.
sockaddr_in AddressOf(Endpoint e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(uint32_t(e >> 16));
    a.sin_port = htons(uint16_t(e & 0xFFFF));
    return a;
}

}  // namespace

// Owns the sockets and the core and is the core's sink. After Bind, everything but RequestStop and
// Stats belongs to the thread in Run, so the connections and the core need no lock.
class VoiceServer::Loop : public VoiceSink {
  public:
    // Members are built in the order they are declared, so _log is copied before the argument is
    // moved into the core. The core receives a sink that is not fully built yet and must only
    // store the reference in its constructor.
    Loop(const VoiceServerConfig& config, wire::LogSink log)
        : _config(config), _log(log), _core(config.core, *this, std::move(log)) {}
    ~Loop() override {
        for (auto& [fd, c] : _connections) ::close(fd);
        for (int fd : {_listen, _udp, _epoll, _wake})
            if (fd >= 0) ::close(fd);
    }

    // Returns the port in use, which differs from the configured one when that is 0. The kernel
    // then picks a TCP port, and the UDP socket has to get the same number; if it is taken, both
    // sockets are closed and another pair is tried. A fixed port gets one attempt.
    Result<int> Bind() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(_config.port));
        if (::inet_pton(AF_INET, _config.host.c_str(), &addr.sin_addr) != 1)
            return Error{2, "not an IPv4 address: " + _config.host};
        // The same port number for both: try until a free pair is found when 0 was asked for.
        for (int attempt = 0; attempt < 20; ++attempt) {
            _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            // Lets a restarted service bind while connections of the previous run are still in
            // TIME_WAIT.
            int one = 1;
            ::setsockopt(_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            sockaddr_in a = addr;
            if (::bind(_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::listen(_listen, 256) != 0) {
                // Taken before close, which may overwrite errno.
                const std::string why = std::strerror(errno);
                ::close(_listen);
                _listen = -1;
                return Error{1, "cannot bind the voice port " + std::to_string(_config.port) + ": " + why};
            }
            // Reads back the address with the real port, which the UDP bind below then uses.
            socklen_t len = sizeof a;
            ::getsockname(_listen, reinterpret_cast<sockaddr*>(&a), &len);
            _udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::bind(_udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                // Asks for 4 MiB each way to ride out bursts between two rounds. The kernel may
                // grant less, and the service runs with what it gets.
                const int buffer = 4 * 1024 * 1024;
                ::setsockopt(_udp, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
                ::setsockopt(_udp, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
                _epoll = ::epoll_create1(EPOLL_CLOEXEC);
                _wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
                Watch(_listen, kListenTag, EPOLLIN);
                Watch(_udp, kUdpTag, EPOLLIN);
                Watch(_wake, kWakeTag, EPOLLIN);
                return int(ntohs(a.sin_port));
            }
            const std::string why = std::strerror(errno);
            ::close(_udp);
            ::close(_listen);
            _udp = _listen = -1;
            if (_config.port != 0) return Error{1, "cannot bind the voice UDP port: " + why};
        }
        return Error{1, "found no port free for both TCP and UDP"};
    }

    // The 200 ms timeout ends a round even without traffic, so the statistics are refreshed and
    // the stop flag is looked at about five times a second at least when idle.
    void Run() {
        epoll_event events[64];
        while (!_stop.load(std::memory_order_relaxed)) {
            const int n = ::epoll_wait(_epoll, events, 64, 200);
            for (int i = 0; i < n; ++i) {
                const uint64_t tag = events[i].data.u64;
                if (tag == kUdpTag) {
                    ReadDatagrams();
                } else if (tag == kListenTag) {
                    Accept();
                } else if (tag == kWakeTag) {
                    // Resets the eventfd counter; left unread, it would keep the descriptor
                    // readable and epoll_wait would return at once every time.
                    uint64_t v;
                    (void)!::read(_wake, &v, sizeof v);
                } else {
                    const int fd = int(tag);
                    // Hangups and errors go to ReadControl as well, where read reports them and
                    // queues the connection for closing.
                    if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) ReadControl(fd);
                    if (events[i].events & EPOLLOUT) Flush(fd);
                }
            }
            for (int fd : _closing) Drop(fd, false);
            _closing.clear();
            std::lock_guard lock(_statsMutex);
            _stats = _core.stats();
        }
    }

    // Called from another thread. The flag is set before the write, so the loop woken by it finds
    // the flag set instead of waiting out its timeout.
    void RequestStop() {
        _stop = true;
        const uint64_t one = 1;
        (void)!::write(_wake, &one, sizeof one);
    }

    VoiceStats Stats() const {
        std::lock_guard lock(_statsMutex);
        return _stats;
    }

    // Called by the core, often in the middle of a broadcast. A connection over the limit is
    // therefore only queued here: dropping it at once would call back into the core while it walks
    // the member list.
    void SendControl(ControlId to, std::string line) override {
        auto it = _connections.find(int(to));
        if (it == _connections.end()) return;
        auto& c = it->second;
        c.out += line;
        c.out += '\n';
        if (c.out.size() > kMaxPendingOutBytes) {
            _closing.push_back(int(to));  // a client that reads nothing is cut off
            return;
        }
        Flush(int(to));
    }

    // Makes one attempt to send the final answer; what the socket does not take then is lost when
    // the connection is dropped.
    void CloseControl(ControlId id) override {
        auto it = _connections.find(int(id));
        if (it == _connections.end()) return;
        Flush(int(id));
        it->second.informed = true;  // the core has forgotten it already
        _closing.push_back(int(id));
    }

  private:
    struct Connection {
        std::string in, out;
        // Whether EPOLLOUT is registered now, so Flush calls epoll_ctl only when that changes.
        bool writing = false;
        // Set when the core ended the session itself; Drop then does not report the close to it.
        bool informed = false;
    };

    void Watch(int fd, uint64_t tag, uint32_t events) {
        epoll_event ev{};
        ev.events = events;
        ev.data.u64 = tag;
        ::epoll_ctl(_epoll, EPOLL_CTL_ADD, fd, &ev);
    }

    // Accepts until the queue is empty. Connections over the limit are accepted and closed at
    // once, since left waiting they would keep the listener readable and the loop spinning.
    void Accept() {
        for (;;) {
            const int fd = ::accept4(_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            if (_connections.size() >= _config.maxConnections) {
                if (_log) _log(wire::LogLevel::Warn, "refused a control connection: the service is full");
                ::close(fd);
                continue;
            }
            // The control lines are short; without this the kernel may hold one back until earlier
            // data is acknowledged.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Creates the entry before the core hears of the connection, so an answer sent to it
            // would find its buffer.
            _connections[fd];
            Watch(fd, uint64_t(fd), EPOLLIN);
            _core.OnControlOpened(ControlId(fd));
        }
    }

    void ReadControl(int fd) {
        auto it = _connections.find(fd);
        if (it == _connections.end()) return;
        char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                _closing.push_back(fd);
                return;
            }
            // Nothing more to read now, or a signal interrupted the call; epoll is level-triggered
            // and reports any data left again.
            if (n < 0) break;
            it->second.in.append(buffer, std::size_t(n));
        }
        std::string& in = it->second.in;
        std::size_t start = 0;
        // Hands over the complete lines and keeps the rest: from "ab\ncd" the core gets "ab",
        // start becomes 3 and "cd" waits for its newline. The views point into the buffer, so it
        // must not change until the loop is done.
        for (std::size_t nl; (nl = in.find('\n', start)) != std::string::npos; start = nl + 1) {
            _core.OnControlLine(ControlId(fd), std::string_view(in).substr(start, nl - start), WallMs());
            // Once the core has closed the session, the lines still in the buffer are not handed
            // over.
            if (!_connections.count(fd) || _connections[fd].informed) return;
        }
        in.erase(0, start);
        // What remains has no newline yet; the limit keeps an endless line from growing the buffer
        // across reads.
        if (in.size() > _config.core.maxControlLineBytes) {
            if (_log) _log(wire::LogLevel::Warn, "dropped a control connection: a line over the size limit");
            _closing.push_back(fd);
        }
    }

    // Sends what the socket takes and keeps the rest. EPOLLOUT is watched only while something is
    // left, as an idle socket is nearly always writable and would wake the loop without end. It
    // never closes the connection, so it can run in the middle of a core call.
    void Flush(int fd) {
        auto it = _connections.find(fd);
        if (it == _connections.end()) return;
        auto& c = it->second;
        while (!c.out.empty()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error; otherwise SIGPIPE would
            // end the process by default.
            const ssize_t n = ::send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n <= 0) break;
            c.out.erase(0, std::size_t(n));
        }
        const bool wantWrite = !c.out.empty();
        if (wantWrite != c.writing) {
            c.writing = wantWrite;
            epoll_event ev{};
            ev.events = uint32_t(EPOLLIN) | (wantWrite ? uint32_t(EPOLLOUT) : 0u);
            ev.data.u64 = uint64_t(fd);
            ::epoll_ctl(_epoll, EPOLL_CTL_MOD, fd, &ev);
        }
    }

    // An fd that was queued twice is found only the first time. The entry is removed before the
    // core is told, and the flag is copied out first because erase destroys it.
    void Drop(int fd, bool) {
        auto it = _connections.find(fd);
        if (it == _connections.end()) return;
        const bool informed = it->second.informed;
        _connections.erase(it);
        ::epoll_ctl(_epoll, EPOLL_CTL_DEL, fd, nullptr);
        ::close(fd);
        if (!informed) _core.OnControlClosed(ControlId(fd));
    }

    void ReadDatagrams() {
        for (;;) {
            mmsghdr msgs[kBatch];
            iovec iov[kBatch];
            sockaddr_in from[kBatch];
            // Set up again for each call, because recvmmsg overwrites the address length and the
            // flags.
            for (int i = 0; i < kBatch; ++i) {
                iov[i] = {_in[i], sizeof _in[i]};
                msgs[i] = {};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
                msgs[i].msg_hdr.msg_name = &from[i];
                msgs[i].msg_hdr.msg_namelen = sizeof from[i];
            }
            const int n = ::recvmmsg(_udp, msgs, kBatch, MSG_DONTWAIT, nullptr);
            if (n <= 0) return;
            const int64_t now = WallMs();
            // Starts an empty batch per receive call; the previous one has already been sent, so
            // its storage can be reused.
            _batch.Clear();
            for (int i = 0; i < n; ++i) {
                if (msgs[i].msg_hdr.msg_flags & MSG_TRUNC) continue;  // over the limit anyway
                _core.OnDatagram(EndpointOf(from[i]), std::span<const uint8_t>(_in[i], msgs[i].msg_len), now,
                                 _batch);
            }
            SendBatch();
            // Fewer than 64 means the socket was drained, which saves a call that would only
            // report that nothing is there.
            if (n < kBatch) return;
        }
    }

    // Sends the batch in groups of up to 64: 150 entries go out as 64, 64 and 22. Copies of one
    // frame share the same bytes in the batch, so nothing may be appended until this returns.
    void SendBatch() {
        const auto& entries = _batch.entries();
        for (std::size_t first = 0; first < entries.size(); first += kBatch) {
            const std::size_t count = std::min<std::size_t>(kBatch, entries.size() - first);
            mmsghdr msgs[kBatch];
            iovec iov[kBatch];
            sockaddr_in to[kBatch];
            for (std::size_t i = 0; i < count; ++i) {
                const auto& e = entries[first + i];
                to[i] = AddressOf(e.to);
                iov[i] = {const_cast<uint8_t*>(_batch.data(e)), e.size};
                msgs[i] = {};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
                msgs[i].msg_hdr.msg_name = &to[i];
                msgs[i].msg_hdr.msg_namelen = sizeof to[i];
            }
            std::size_t sent = 0;
            while (sent < count) {
                // May accept only part of the group; the next call continues after the last one
                // sent. The break below ends this group only, and the next one is still tried.
                const int n = ::sendmmsg(_udp, msgs + sent, unsigned(count - sent), MSG_DONTWAIT);
                if (n <= 0) break;  // a full socket buffer drops the rest: late voice is useless
                sent += std::size_t(n);
            }
        }
    }

    VoiceServerConfig _config;
    wire::LogSink _log;
    VoiceCore _core;
    int _listen = -1, _udp = -1, _epoll = -1, _wake = -1;
    std::unordered_map<int, Connection> _connections;
    // Descriptors to close at the end of the round. Closing earlier would let accept4 reuse a
    // number while later events of the same round still carry it.
    std::vector<int> _closing;
    ForwardBatch _batch;
    // One slot per datagram of a receive call, 128 KiB in all, kept in the object rather than on
    // the stack.
    uint8_t _in[kBatch][2048];
    std::atomic<bool> _stop{false};
    // Guards _stats alone; readers get the copy made at the end of the latest round.
    mutable std::mutex _statsMutex;
    VoiceStats _stats;
};

VoiceServer::VoiceServer(VoiceServerConfig config, wire::LogSink log)
    : _config(std::move(config)), _log(std::move(log)) {}

// Joins the thread first: destroying a std::thread that is still joinable ends the process.
VoiceServer::~VoiceServer() {
    Stop();
}

// Does nothing when already running. Binding happens on the caller's thread, so a bad address or a
// busy port comes back as the result, and a failed start leaves no loop behind.
Status VoiceServer::Start() {
    if (_thread.joinable()) return Success();
    if (!tokens::IsTokenKey(_config.core.tokenKey)) return Error{2, "the voice service needs a token key"};
    _loop = std::make_unique<Loop>(_config, _log);
    auto bound = _loop->Bind();
    if (!bound) {
        _loop.reset();
        return bound.error();
    }
    _port = bound.value();
    _thread = std::thread([this] { _loop->Run(); });
    return Success();
}

// May be called repeatedly, and Start works again afterwards with a new loop. It must not run on
// the loop's own thread, for example from the log sink, because a thread cannot join itself.
void VoiceServer::Stop() {
    if (!_thread.joinable()) return;
    _loop->RequestStop();
    _thread.join();
    _loop.reset();
}

// All zeros before Start and after Stop.
VoiceStats VoiceServer::stats() const {
    return _loop ? _loop->Stats() : VoiceStats{};
}

}  // namespace varn::voice
