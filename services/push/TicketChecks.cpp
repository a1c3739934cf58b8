/*
 * Hands tickets to a pool of worker threads through a queue and gathers the results in a list that
 * the owner empties. One mutex guards the queue, the results, the running count and the stop flag.
 * Results arrive in the order the checks finish, so the tag is what matches them to requests.
 */
#include "services/push/TicketChecks.h"

namespace varn::push {

TicketChecks::TicketChecks(BlockingTicketCheck check, std::size_t threads) : _check(std::move(check)) {
    for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i)
        _threads.emplace_back([this] { Work(); });
}

// Waits for checks already running; queued ones are dropped.
TicketChecks::~TicketChecks() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    for (auto& t : _threads) t.join();
}

void TicketChecks::Start(std::uint64_t tag, std::string ticket) {
    {
        std::lock_guard lock(_mutex);
        _queue.emplace_back(tag, std::move(ticket));
    }
    _wake.notify_one();
}

std::vector<TicketChecks::Done> TicketChecks::TakeDone() {
    std::lock_guard lock(_mutex);
    return std::exchange(_done, {});
}

bool TicketChecks::busy() {
    std::lock_guard lock(_mutex);
    return !_queue.empty() || _running > 0 || !_done.empty();
}

void TicketChecks::Work() {
    std::unique_lock lock(_mutex);
    while (true) {
        _wake.wait(lock, [this] { return _stop || !_queue.empty(); });
        if (_stop) return;
        auto [tag, ticket] = std::move(_queue.front());
        _queue.pop_front();
        ++_running;
        // Unlocked during the blocking check, so Start, TakeDone and the other workers can
        // proceed.
        lock.unlock();
        Result<std::string> account = _check(ticket);
        lock.lock();
        --_running;
        _done.push_back(Done{tag, std::move(account)});
    }
}

}  // namespace varn::push
