#include "services/backend/HttpBackendServer.h"

#include <httplib.h>

#include <chrono>

#include "services/backend/BackendErrors.h"
#include "services/backend/BackendService.h"

namespace varn::backend {

namespace {

constexpr const char* kTicketHeader = "X-Session-Ticket";

void Send(httplib::Response& res, const BackendAnswer& answer) {
    res.status = answer.status;
    res.set_content(answer.Text(), "application/json");
}

void SendError(httplib::Response& res, BackendError code, std::string message) {
    Send(res, BackendService::ErrorAnswer(Code(code), std::move(message)));
}

}  // namespace

HttpBackendServer::HttpBackendServer(BackendService& service, HttpBackendServerConfig config)
    : _service(service), _config(std::move(config)), _server(std::make_unique<httplib::Server>()) {}

HttpBackendServer::~HttpBackendServer() {
    Stop();
}

Status HttpBackendServer::Start() {
    auto& svr = *_server;
    const std::size_t threads = std::max<std::size_t>(1, _config.threads);
    svr.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    svr.set_tcp_nodelay(true);
    svr.set_payload_max_length(BackendService::kMaxRequestBytes);
    svr.set_read_timeout(5, 0);
    svr.set_write_timeout(5, 0);
    svr.set_keep_alive_max_count(10000);
    // Idle keep-alive connections hold a pool thread and delay Stop() by up to this long.
    svr.set_keep_alive_timeout(3);

    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        const std::string operation = req.matches[1];
        if (!BackendService::IsOperation(operation)) {
            return SendError(res, BackendError::UnknownOperation, "no endpoint " + req.path.substr(0, 100));
        }
        Send(res,
             _service.HandleText(operation, req.body, req.get_header_value(kTicketHeader), req.remote_addr));
    };
    svr.Post(R"(/v1/([a-z/-]+))", handle);
    svr.Get(R"(/v1/([a-z/-]+))", [handle](const httplib::Request& req, httplib::Response& res) {
        if (req.matches[1] != "time") {
            return SendError(res, BackendError::MethodNotAllowed, "use POST for " + req.path.substr(0, 100));
        }
        handle(req, res);
    });
    auto notAllowed = [](const httplib::Request& req, httplib::Response& res) {
        SendError(res, BackendError::MethodNotAllowed, "use POST for " + req.path.substr(0, 100));
    };
    svr.Put(R"(/.*)", notAllowed);
    svr.Patch(R"(/.*)", notAllowed);
    svr.Delete(R"(/.*)", notAllowed);
    // Answers the library makes itself (no route, body too large, unreadable request) still
    // carry a JSON error body.
    svr.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 413)
            return SendError(res, BackendError::RequestTooLarge, "the request body is too large");
        if (res.status == 404)
            return SendError(res, BackendError::UnknownOperation, "no endpoint " + req.path.substr(0, 100));
        const int status = res.status;
        SendError(res, BackendError::InvalidRequest, "the request could not be read");
        if (status >= 400 && status < 500) res.status = status;
    });
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        SendError(res, BackendError::InvalidRequest, "the request could not be handled");
    });

    if (_config.port == 0) {
        _port = svr.bind_to_any_port(_config.host);
        if (_port <= 0)
            return Error{Code(BackendError::ServiceUnavailable),
                         "cannot bind the backend HTTP port on " + _config.host};
    } else {
        if (!svr.bind_to_port(_config.host, _config.port)) {
            return Error{
                Code(BackendError::ServiceUnavailable),
                "cannot bind the backend HTTP port " + std::to_string(_config.port) + " on " + _config.host};
        }
        _port = _config.port;
    }
    _thread = std::thread([this] { _server->listen_after_bind(); });
    // stop() is a no-op until the accept loop runs; wait for it so Stop() never misses it.
    while (!_server->is_running()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    return Success();
}

void HttpBackendServer::Stop() {
    if (_thread.joinable()) {
        _server->stop();
        _thread.join();
    }
}

}  // namespace varn::backend
