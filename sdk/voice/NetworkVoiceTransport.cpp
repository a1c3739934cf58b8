/*
 * Carries newline-ended control lines over TCP and media over UDP, with one thread that connects,
 * reads and calls the receiver. Open makes the sockets and starts that thread; lines sent before
 * the connect finishes gather in _pending and are flushed after it. Run passes datagrams through
 * Deliver, which may drop them or park them in _held, and cuts the TCP bytes into lines. Close
 * stops and joins the thread before it closes the descriptors.
 */
#include "sdk/voice/NetworkVoiceTransport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace varn::voice {

namespace {
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
}  // namespace

NetworkVoiceTransport::NetworkVoiceTransport(std::string host, int port, NetworkConditions conditions)
    : _host(std::move(host)), _port(port), _conditions(conditions), _random(conditions.seed) {}

NetworkVoiceTransport::~NetworkVoiceTransport() {
    Close();
}

Status NetworkVoiceTransport::Open(VoiceTransportReceiver* receiver) {
    // The thread stays joinable after Run has returned, so Close must come before a new Open even
    // when the service dropped the connection.
    if (_thread.joinable()) return Error{1, "the voice transport is open already"};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(_port));
    // inet_pton resolves no names: "localhost" is refused here, before any descriptor exists.
    if (::inet_pton(AF_INET, _host.c_str(), &addr.sin_addr) != 1)
        return Error{2, "the voice service address must be an IPv4 address, not \"" + _host + "\""};
    _receiver = receiver;
    _tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    _udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    _wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ::connect(_udp, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // The connect itself runs on the thread: a service that does not answer never blocks the
    // caller's loop.
    _stop = false;
    _thread = std::thread([this, addr] {
        sockaddr_in a = addr;
        if (::connect(_tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            _receiver->OnTransportClosed(std::string("cannot reach the voice service: ") +
                                         std::strerror(errno));
            return;
        }
        // Short lines go out without waiting to be batched. The socket turns non-blocking only
        // after the connect, because Run reads it until EAGAIN.
        int one = 1;
        ::setsockopt(_tcp, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(_tcp, F_SETFL, ::fcntl(_tcp, F_GETFL) | O_NONBLOCK);
        {
            // One lock covers the flag and the flush, so a line sent meanwhile waits and goes out
            // after the pending ones.
            std::lock_guard lock(_sendMutex);
            _connected = true;
            Write(_pending);
            _pending.clear();
        }
        Run();
    });
    return Success();
}

void NetworkVoiceTransport::Run() {
    std::string in;
    uint8_t buffer[2048];
    while (!_stop.load()) {
        int timeoutMs = 100;
        // Sleep until the earliest held datagram is due, rounded up: 1500 us left gives 2 ms. The
        // floor of 0 matters, as a negative timeout makes poll wait without limit.
        if (!_held.empty())
            timeoutMs = int(std::max<int64_t>(0, (_held.begin()->first - NowUs() + 999) / 1000));
        pollfd fds[3] = {{_tcp, POLLIN, 0}, {_udp, POLLIN, 0}, {_wake, POLLIN, 0}};
        ::poll(fds, 3, timeoutMs);
        if (fds[2].revents) break;
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const ssize_t n = ::recv(_udp, buffer, sizeof buffer, MSG_DONTWAIT);
                if (n <= 0) break;
                Deliver(std::vector<uint8_t>(buffer, buffer + n), NowUs());
            }
        }
        const int64_t now = NowUs();
        // The map is ordered by release time, so the first entry is the earliest; random delays
        // can thus reorder datagrams.
        while (!_held.empty() && _held.begin()->first <= now) {
            _receiver->OnDatagram(_held.begin()->second);
            _held.erase(_held.begin());
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            bool closed = false;
            for (;;) {
                const ssize_t n = ::recv(_tcp, buffer, sizeof buffer, 0);
                // 0 is the peer's orderly end. EAGAIN and EINTR only end this pass, and poll
                // reports the socket again if data remains.
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                    closed = true;
                    break;
                }
                if (n < 0) break;
                in.append(reinterpret_cast<const char*>(buffer), std::size_t(n));
            }
            // Deliver whole lines and keep the tail: from "a\nb", "a" goes out and "b" waits for
            // its newline. Lines read just before a close still come before OnTransportClosed.
            std::size_t start = 0;
            for (std::size_t nl; (nl = in.find('\n', start)) != std::string::npos; start = nl + 1)
                _receiver->OnControlLine(in.substr(start, nl - start));
            in.erase(0, start);
            if (closed) {
                _receiver->OnTransportClosed("the voice service closed the connection");
                return;
            }
        }
    }
}

void NetworkVoiceTransport::Deliver(std::vector<uint8_t> datagram, int64_t nowUs) {
    if (_conditions.lossPercent > 0 &&
        std::uniform_real_distribution<double>(0, 100)(_random) < _conditions.lossPercent)
        return;
    if (_conditions.jitterMs <= 0) {
        _receiver->OnDatagram(datagram);
        return;
    }
    const int64_t delay = std::uniform_int_distribution<int64_t>(0, _conditions.jitterMs * 1000LL)(_random);
    _held.emplace(nowUs + delay, std::move(datagram));
}

void NetworkVoiceTransport::SendLine(const std::string& line) {
    std::lock_guard lock(_sendMutex);
    if (_tcp < 0) return;
    if (!_connected) {
        _pending += line + "\n";
        return;
    }
    Write(line + "\n");
}

// Callers hold _sendMutex, so a line sent in several parts is not mixed with another. 200 rounds
// of up to 10 ms bound the wait to about 2 s.
void NetworkVoiceTransport::Write(const std::string& text) {
    std::size_t sent = 0;
    // Control lines are short and rare: wait out a full buffer briefly rather than drop one.
    for (int spins = 0; sent < text.size() && spins < 200; ++spins) {
        const ssize_t n = ::send(_tcp, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{_tcp, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else {
            break;
        }
    }
}

void NetworkVoiceTransport::SendDatagram(std::span<const uint8_t> datagram) {
    if (_udp >= 0) (void)::send(_udp, datagram.data(), datagram.size(), MSG_DONTWAIT);
}

// Must not be called from a receiver callback, which runs on the thread joined here. The eventfd
// reaches a thread in poll, the shutdown one still in connect. The lock is taken after the join
// because the thread needs it for its flush.
void NetworkVoiceTransport::Close() {
    if (_thread.joinable()) {
        _stop = true;
        const uint64_t one = 1;
        (void)!::write(_wake, &one, sizeof one);
        ::shutdown(_tcp, SHUT_RDWR);
        _thread.join();
    }
    std::lock_guard lock(_sendMutex);
    _connected = false;
    _pending.clear();
    for (int* fd : {&_tcp, &_udp, &_wake}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

}  // namespace varn::voice
