// TicketChecker: how the chat core learns whose a session ticket is without blocking its own
// loop. The core asks with Check(); the host answers later, on the core's thread, through
// ChatCore::OnTicketChecked (the account id, or an error: 1003 for a ticket that is not live,
// 1123 when the backend cannot be asked). An answer must never come inside Check() itself.
#pragma once

#include <string>

#include "services/rooms/ConnectionSink.h"

namespace varn::chat {

using rooms::ConnectionId;

class TicketChecker {
  public:
    virtual ~TicketChecker() = default;
    virtual void Check(ConnectionId connection, std::string ticket) = 0;
};

}  // namespace varn::chat
