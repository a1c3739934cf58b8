/*
 * Sends each request with a blocking POST on a worker thread: Send() queues a job and wakes one
 * worker, whose Work() loop takes the oldest job, posts it and calls its `done` on that same
 * thread. The mutex guards the queue and the stop flag.
 */
#include "sdk/backend/HttpBackendTransport.h"

#include "sdk/backend/BackendTypes.h"

namespace varn::backend {

HttpBackendTransport::HttpBackendTransport(http::HttpClientConfig config, std::size_t workers)
    : _config(std::move(config)) {
    // At least one worker runs even when 0 is asked for; with none, queued jobs would never be
    // answered.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, workers); ++i)
        _workers.emplace_back([this] { Work(); });
}

HttpBackendTransport::~HttpBackendTransport() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
        _jobs.clear();
    }
    _wake.notify_all();
    for (auto& w : _workers) w.join();
}

void HttpBackendTransport::Send(std::string operation, nlohmann::json body, std::string ticket,
                                std::function<void(Result<TransportAnswer>)> done) {
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back({std::move(operation), std::move(body), std::move(ticket), std::move(done)});
    }
    _wake.notify_one();
}

void HttpBackendTransport::Work() {
    http::HttpJsonClient client(_config);
    for (;;) {
        Job job;
        {
            // The lock ends with this block, so a slow POST holds up neither Send() nor the other
            // workers.
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            if (_stopping) return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        http::HttpHeaders headers;
        if (!job.ticket.empty()) headers.emplace_back("X-Session-Ticket", job.ticket);
        auto reply = client.Post("/v1/" + job.operation, job.body, headers);
        if (!reply) {
            job.done(Error{kBackendServiceUnavailable,
                           "the backend could not be reached: " + reply.error().message});
        } else {
            job.done(TransportAnswer{reply.value().status, std::move(reply.value().body)});
        }
    }
}

}  // namespace varn::backend
