// VoiceServer: the voice service on the network. One thread runs an epoll loop over the TCP
// control listener, its connections (newline-separated JSON) and one UDP socket for media.
// Datagrams are read with recvmmsg and the forwarded copies written with sendmmsg, a batch of
// up to 64 at a time, so a forwarded frame costs little more than the kernel's own work.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "sdk/wire/LogSink.h"
#include "base/Result.h"
#include "services/voice/VoiceCore.h"

namespace varn::voice {

struct VoiceServerConfig {
    std::string host = "127.0.0.1";
    int port = 0;  // TCP control and UDP media share the number; 0 picks a free one
    std::size_t maxConnections = 5000;
    VoiceConfig core;
};

class VoiceServer {
  public:
    explicit VoiceServer(VoiceServerConfig config, wire::LogSink log = {});
    ~VoiceServer();
    // Binds both sockets and starts the thread; the error says what could not be bound.
    Status Start();
    void Stop();
    int port() const { return _port; }
    // Read on the server's thread; an approximate snapshot from others.
    VoiceStats stats() const;

  private:
    class Loop;
    VoiceServerConfig _config;
    wire::LogSink _log;
    std::unique_ptr<Loop> _loop;
    std::thread _thread;
    int _port = 0;
};

}  // namespace varn::voice
