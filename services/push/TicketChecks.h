// TicketChecks: runs the blocking check of a session ticket (an HTTP round trip to the backend)
// on worker threads of its own, so the push service's loop never waits on it. The loop starts
// checks and collects the finished ones when it polls; the workers touch nothing else.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Result.h"

namespace varn::push {

// The account id of a live ticket, or an error (1003 not live, 1123 backend unreachable).
using BlockingTicketCheck = std::function<Result<std::string>(std::string_view ticket)>;

class TicketChecks {
  public:
    struct Done {
        std::uint64_t tag = 0;
        Result<std::string> account = Error{};
    };

    TicketChecks(BlockingTicketCheck check, std::size_t threads);
    ~TicketChecks();
    TicketChecks(const TicketChecks&) = delete;
    TicketChecks& operator=(const TicketChecks&) = delete;

    void Start(std::uint64_t tag, std::string ticket);
    // The checks finished since the last call.
    std::vector<Done> TakeDone();
    // True while a check is queued or running.
    bool busy();

  private:
    void Work();

    BlockingTicketCheck _check;
    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::pair<std::uint64_t, std::string>> _queue;
    std::vector<Done> _done;
    std::size_t _running = 0;
    bool _stop = false;
    std::vector<std::thread> _threads;
};

}  // namespace varn::push
