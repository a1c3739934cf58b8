// ConnectionSink: how the transport-free room core hands bytes to a transport. Send shares one
// encoded message among every recipient of a broadcast; Close asks the transport to end a
// connection after what was sent to it has gone out. After Close the core forgets the
// connection and ignores anything more that arrives for it.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/wire/ResultCodes.h"
#include "sdk/wire/Value.h"

namespace varn::rooms {

using ConnectionId = std::uint64_t;
using SharedBytes = std::shared_ptr<const wire::Bytes>;

class ConnectionSink {
  public:
    virtual ~ConnectionSink() = default;
    virtual void Send(ConnectionId connection, const SharedBytes& bytes) = 0;
    virtual void Close(ConnectionId connection, wire::DisconnectCause cause) = 0;
};

}  // namespace varn::rooms
