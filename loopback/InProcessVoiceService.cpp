/*
 * Joins voice clients to a core by direct calls under one lock. A transport passes its lines and
 * datagrams to the service, which stamps them with the time and gives them to the core; the core
 * answers through SendControl and CloseControl, inside that same call. The mutex is recursive
 * because receivers are called with it held and may call their transport again.
 */
#include "loopback/InProcessVoiceService.h"

#include <atomic>
#include <chrono>

namespace varn::voice {

namespace {
int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

class InProcessVoiceService::Transport : public VoiceTransport {
  public:
    Transport(InProcessVoiceService& service, ControlId id) : _service(service), _id(id) {}
    ~Transport() override { Close(); }
    Status Open(VoiceTransportReceiver* receiver) override {
        _service.Attach(_id, receiver);
        _open = true;
        return Success();
    }
    void SendLine(const std::string& line) override {
        if (_open) _service.Line(_id, line);
    }
    void SendDatagram(std::span<const uint8_t> datagram) override {
        if (_open) _service.Datagram(_id, datagram);
    }
    void Close() override {
        if (!_open) return;
        // Cleared before Detach, so a nested Close returns at once.
        _open = false;
        _service.Detach(_id);
    }

  private:
    InProcessVoiceService& _service;
    ControlId _id;
    std::atomic<bool> _open{false};
};

// The core receives this object before _receivers is constructed, so its constructor may keep the
// reference but not call the sink.
InProcessVoiceService::InProcessVoiceService(VoiceConfig config) : _core(std::move(config), *this) {}
InProcessVoiceService::~InProcessVoiceService() = default;

std::unique_ptr<VoiceTransport> InProcessVoiceService::NewTransport() {
    std::lock_guard lock(_mutex);
    return std::make_unique<Transport>(*this, ++_next);
}

VoiceStats InProcessVoiceService::stats() const {
    std::lock_guard lock(_mutex);
    return _core.stats();
}

void InProcessVoiceService::Attach(ControlId id, VoiceTransportReceiver* receiver) {
    std::lock_guard lock(_mutex);
    // Registered first, so that lines the core sends while opening the control find their
    // receiver.
    _receivers[id] = receiver;
    _core.OnControlOpened(id);
}

void InProcessVoiceService::Detach(ControlId id) {
    std::lock_guard lock(_mutex);
    // After CloseControl the entry is already gone, and the core is not told of the end again.
    if (_receivers.erase(id)) _core.OnControlClosed(id);
}

void InProcessVoiceService::Line(ControlId id, const std::string& line) {
    std::lock_guard lock(_mutex);
    _core.OnControlLine(id, line, WallMs());
}

void InProcessVoiceService::Datagram(ControlId id, std::span<const uint8_t> datagram) {
    std::lock_guard lock(_mutex);
    _batch.Clear();
    _core.OnDatagram(id, datagram, WallMs(), _batch);
    for (const auto& e : _batch.entries()) {
        auto it = _receivers.find(e.to);
        // The span points into _batch, which the next datagram clears, so it holds only during the
        // callback.
        if (it != _receivers.end()) it->second->OnDatagram(std::span<const uint8_t>(_batch.data(e), e.size));
    }
}

void InProcessVoiceService::SendControl(ControlId to, std::string line) {
    auto it = _receivers.find(to);
    if (it != _receivers.end()) it->second->OnControlLine(std::move(line));
}

void InProcessVoiceService::CloseControl(ControlId id) {
    auto it = _receivers.find(id);
    if (it == _receivers.end()) return;
    VoiceTransportReceiver* receiver = it->second;
    _receivers.erase(it);
    receiver->OnTransportClosed("the voice service closed the connection");
}

}  // namespace varn::voice
