// NetworkVoiceTransport: TCP for control and UDP for media to a voice service at HOST:PORT (the
// same number for both). One thread connects, reads both sockets and delivers. Received
// datagrams can be put through simulated network conditions (loss, jitter) for tests and
// benchmarks; they are applied before the client sees a datagram, so they act like the network.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sdk/voice/VoiceTransport.h"

namespace varn::voice {

struct NetworkConditions {
    double lossPercent = 0;  // of received datagrams
    int jitterMs = 0;        // each received datagram is held 0 to jitterMs
    uint64_t seed = 1;
};

class NetworkVoiceTransport : public VoiceTransport {
  public:
    NetworkVoiceTransport(std::string host, int port, NetworkConditions conditions = {});
    ~NetworkVoiceTransport() override;
    Status Open(VoiceTransportReceiver* receiver) override;
    void SendLine(const std::string& line) override;
    void SendDatagram(std::span<const uint8_t> datagram) override;
    void Close() override;

  private:
    void Run();
    void Deliver(std::vector<uint8_t> datagram, int64_t nowUs);
    void Write(const std::string& text);

    std::string _host;
    int _port;
    NetworkConditions _conditions;
    VoiceTransportReceiver* _receiver = nullptr;
    int _tcp = -1, _udp = -1, _wake = -1;
    std::mutex _sendMutex;
    bool _connected = false;  // lines sent before the connection is up wait in _pending
    std::string _pending;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::mt19937_64 _random;
    std::multimap<int64_t, std::vector<uint8_t>> _held;  // by release time, microseconds
};

}  // namespace varn::voice
