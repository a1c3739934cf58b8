/*
 * Two queues under one mutex join the service's loop to the worker threads: Check fills _requests,
 * Run takes each entry through the verifier into _answers, and Drain empties that on its caller's
 * thread.
 */
#include "apps/varnd/ChatTicketWorker.h"

namespace varnd {

ChatTicketWorker::ChatTicketWorker(TicketVerifier verifier, int threads) : _verifier(std::move(verifier)) {
    for (int i = 0; i < threads; ++i) _threads.emplace_back([this] { Run(); });
}

ChatTicketWorker::~ChatTicketWorker() {
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    for (auto& t : _threads) t.join();
}

void ChatTicketWorker::Check(varn::chat::ConnectionId connection, std::string ticket) {
    {
        std::lock_guard lock(_mutex);
        _requests.emplace_back(connection, std::move(ticket));
    }
    _wake.notify_one();
}

void ChatTicketWorker::Drain(const Answer& answer) {
    std::vector<std::pair<varn::chat::ConnectionId, varn::Result<std::string>>> ready;
    {
        std::lock_guard lock(_mutex);
        if (_answers.empty()) return;
        // The batch is swapped out so that the callback runs without the lock and may itself call
        // Check, which takes the same mutex.
        ready.swap(_answers);
    }
    for (const auto& [connection, account] : ready) answer(connection, account);
}

void ChatTicketWorker::Run() {
    std::unique_lock lock(_mutex);
    while (true) {
        _wake.wait(lock, [this] { return _stop || !_requests.empty(); });
        // Stopping wins over queued work: requests still waiting at shutdown get no answer.
        if (_stop) return;
        auto [connection, ticket] = std::move(_requests.front());
        _requests.pop_front();
        // The lock is released during the blocking call, so several tickets can be checked at once
        // and answers may come out of order.
        lock.unlock();
        auto account = _verifier.AccountOf(ticket);
        lock.lock();
        _answers.emplace_back(connection, std::move(account));
    }
}

}  // namespace varnd
