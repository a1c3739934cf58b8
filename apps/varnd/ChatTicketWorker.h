// ChatTicketWorker: checks the chat service's session tickets with the backend (a blocking HTTP
// call) on a few threads of its own, so that the service's loop never waits for the backend.
// Check() queues a request; Drain(), called on the service's loop, hands the answers over.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "apps/varnd/TicketVerifier.h"
#include "services/chat/TicketChecker.h"

namespace varnd {

class ChatTicketWorker : public varn::chat::TicketChecker {
  public:
    ChatTicketWorker(TicketVerifier verifier, int threads);
    ~ChatTicketWorker() override;
    ChatTicketWorker(const ChatTicketWorker&) = delete;
    ChatTicketWorker& operator=(const ChatTicketWorker&) = delete;

    void Check(varn::chat::ConnectionId connection, std::string ticket) override;
    using Answer = std::function<void(varn::chat::ConnectionId, const varn::Result<std::string>&)>;
    void Drain(const Answer& answer);

  private:
    void Run();

    TicketVerifier _verifier;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::pair<varn::chat::ConnectionId, std::string>> _requests;
    std::vector<std::pair<varn::chat::ConnectionId, varn::Result<std::string>>> _answers;
    bool _stop = false;
    std::vector<std::thread> _threads;
};

}  // namespace varnd
