#include "services/backend/HttpBackendServer.h"

// asio's scheduler, once inlined here, trips GCC's flow-based null-dereference warning on a
// pointer it checks elsewhere; the warning says nothing about this file's code.
#pragma GCC diagnostic ignored "-Wnull-dereference"

#include <algorithm>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "services/backend/BackendErrors.h"
#include "services/backend/BackendService.h"

namespace varn::backend {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using std::chrono::milliseconds;

constexpr const char* kTicketHeader = "X-Session-Ticket";
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

// An operation name as the paths carry it: lower-case letters, '/' and '-'.
bool IsOperationForm(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || c == '/' || c == '-';
    });
}

std::string ErrorText(BackendError code, std::string message) {
    return BackendService::ErrorAnswer(Code(code), std::move(message)).Text();
}

// What a request asks for once its header is read: an operation to run, or an answer at once.
struct Route {
    std::string operation;  // empty: answer with `status` and `text`
    int status = 200;
    std::string text;
};

Route RouteFor(http::verb method, std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    const std::string shown(path.substr(0, 100));
    auto error = [&](BackendError code, std::string message) {
        return Route{"", BackendErrorHttpStatus(Code(code)), ErrorText(code, std::move(message))};
    };
    if (method == http::verb::put || method == http::verb::patch || method == http::verb::delete_)
        return error(BackendError::MethodNotAllowed, "use POST for " + shown);
    constexpr std::string_view kPrefix = "/v1/";
    const bool api = path.starts_with(kPrefix) && IsOperationForm(path.substr(kPrefix.size()));
    if (!api) return error(BackendError::UnknownOperation, "no endpoint " + shown);
    const std::string operation(path.substr(kPrefix.size()));
    if (method == http::verb::post) {
        if (!BackendService::IsOperation(operation))
            return error(BackendError::UnknownOperation, "no endpoint " + shown);
        return Route{operation, 200, {}};
    }
    if (method == http::verb::get && operation == "time") return Route{operation, 200, {}};
    return error(BackendError::MethodNotAllowed, "use POST for " + shown);
}

}  // namespace

// One event loop per I/O thread, each connection on one of them for its whole life: its
// completions run on the thread that polled them, without a hand-off between threads.
struct EventLoops {
    using Guard = net::executor_work_guard<net::io_context::executor_type>;
    explicit EventLoops(std::size_t count) {
        for (std::size_t i = 0; i < std::max<std::size_t>(1, count); ++i) {
            loops.push_back(std::make_unique<net::io_context>(1));
            busy.emplace_back(loops.back()->get_executor());  // runs while it waits for connections
        }
    }
    std::vector<std::unique_ptr<net::io_context>> loops;
    std::vector<Guard> busy;
};

struct HttpBackendServer::Impl {
    Impl(BackendService& s, HttpBackendServerConfig c)
        : service(s),
          config(std::move(c)),
          contexts(config.ioThreads),
          workers(std::max<std::size_t>(1, config.threads)) {}

    void Accept();
    void Shutdown();

    BackendService& service;
    HttpBackendServerConfig config;
    EventLoops contexts;
    net::io_context& ioc = *contexts.loops.front();
    std::size_t nextLoop = 0;
    tcp::acceptor acceptor{ioc};
    net::steady_timer acceptPause{ioc};
    net::thread_pool workers;
    std::vector<std::thread> ioThreads;
    std::atomic<bool> stopping{false};
};

namespace {

// One connection: its requests one after another (no pipelining of answers), every step on the
// connection's event loop, the writing handlers on the worker pool.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket&& socket, HttpBackendServer::Impl& server)
        : _stream(std::move(socket)), _server(server) {}

    void Start() {
        beast::error_code ec;
        const auto remote = _stream.socket().remote_endpoint(ec);
        if (!ec) _peer = remote.address().to_string();
        _stream.socket().set_option(tcp::no_delay(true), ec);
        net::dispatch(_stream.get_executor(), [self = shared_from_this()] { self->WaitForRequest(); });
    }

  private:
    const HttpBackendServerConfig& config() const { return _server.config; }

    // An idle connection may wait long for its next request; once a byte of it has come, the
    // header has its own deadline, so a client that drips it is cut off.
    void WaitForRequest() {
        if (_buffer.size() > 0) return ReadHeader();
        _stream.expires_after(milliseconds(config().idleTimeoutMs));
        _stream.async_read_some(_buffer.prepare(4096),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    if (ec) return self->Close();
                                    self->_buffer.commit(n);
                                    self->ReadHeader();
                                });
    }

    void ReadHeader() {
        _parser.emplace();
        _parser->header_limit(kMaxHeaderBytes);
        _parser->body_limit(BackendService::kMaxRequestBytes);
        _stream.expires_after(milliseconds(config().headerTimeoutMs));
        http::async_read_header(
            _stream, _buffer, *_parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec) {
        if (ec) return Refuse(ec);
        const auto& req = _parser->get();
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            _stream.expires_after(milliseconds(config().writeTimeoutMs));
            http::async_write(_stream, *interim,
                              [self = shared_from_this(), interim](beast::error_code wec, std::size_t) {
                                  if (wec) return self->Close();
                                  self->ReadBody();
                              });
            return;
        }
        ReadBody();
    }

    void ReadBody() {
        _stream.expires_after(milliseconds(config().bodyTimeoutMs));
        http::async_read(_stream, _buffer, *_parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec) return self->Refuse(ec);
                             self->OnRequest();
                         });
    }

    void OnRequest() {
        auto req = _parser->release();
        _parser.reset();
        const bool keepAlive = req.keep_alive();
        const auto target = req.target();
        Route route = RouteFor(req.method(), std::string_view(target.data(), target.size()));
        if (route.operation.empty()) return Write(route.status, std::move(route.text), keepAlive);
        const auto ticketField = req[kTicketHeader];
        std::string ticket(ticketField.data(), ticketField.size());
        // A request whose store answers without a round trip (SQLite: reads, and commits to
        // the log; the core's lock is never held over a sync) is handled here, without two
        // thread hand-offs; only the wait for its writes' sync goes to a worker. With the shared
        // store in Redis every ticket costs a round trip there, which a Redis outage stretches
        // to its deadline: those run on the workers whole.
        if (!_server.service.MayBlock(route.operation)) {
            auto started = _server.service.StartText(route.operation, req.body(), ticket, _peer);
            if (started.durableAt == 0) return Write(started.answer.status, started.answer.Text(), keepAlive);
            net::post(_server.workers,
                      [self = shared_from_this(), started = std::move(started), keepAlive]() mutable {
                          self->WriteFromWorker(self->_server.service.Finish(std::move(started)), keepAlive);
                      });
            return;
        }
        // A write may block on the store's sync: the handler runs on a worker, and the answer
        // comes back to this connection's event loop to be written.
        net::post(_server.workers, [self = shared_from_this(), operation = std::move(route.operation),
                                    body = std::move(req.body()), ticket = std::move(ticket), keepAlive] {
            self->WriteFromWorker(self->_server.service.HandleText(operation, body, ticket, self->_peer),
                                  keepAlive);
        });
    }

    // The answer goes back to this connection's event loop to be written.
    void WriteFromWorker(const BackendAnswer& answer, bool keepAlive) {
        net::post(_stream.get_executor(),
                  [self = shared_from_this(), status = answer.status, text = answer.Text(),
                   keepAlive]() mutable { self->Write(status, std::move(text), keepAlive); });
    }

    // A request that could not be read: a parse fault or an oversized body is answered (and the
    // connection closed, since where the next request starts is unknown); a time-out or a
    // client that went away just closes.
    void Refuse(beast::error_code ec) {
        if (ec == beast::error::timeout || ec == http::error::end_of_stream || ec == net::error::eof ||
            ec == net::error::connection_reset || ec == net::error::operation_aborted) {
            return Close();
        }
        if (ec == http::error::partial_message) return Close();
        if (ec == http::error::body_limit) {
            return Write(413,
                         ErrorText(BackendError::RequestTooLarge,
                                   "the request body is over " +
                                       std::to_string(BackendService::kMaxRequestBytes) + " bytes"),
                         false);
        }
        if (ec == http::error::header_limit) {
            return Write(431, ErrorText(BackendError::InvalidRequest, "the request header is too large"),
                         false);
        }
        Write(400, ErrorText(BackendError::InvalidRequest, "the request could not be read: " + ec.message()),
              false);
    }

    void Write(int status, std::string text, bool keepAlive) {
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), 11);
        res->set(http::field::content_type, "application/json");
        res->keep_alive(keepAlive && !_server.stopping);
        res->body() = std::move(text);
        res->prepare_payload();
        _stream.expires_after(milliseconds(config().writeTimeoutMs));
        http::async_write(_stream, *res, [self = shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec || !res->keep_alive()) return self->Close();
            self->WaitForRequest();
        });
    }

    void Close() {
        beast::error_code ec;
        _stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        _stream.close();
    }

    beast::tcp_stream _stream;
    HttpBackendServer::Impl& _server;
    beast::flat_buffer _buffer;
    std::optional<http::request_parser<http::string_body>> _parser;
    std::string _peer;
};

}  // namespace

void HttpBackendServer::Impl::Accept() {
    auto& loop = *contexts.loops[nextLoop++ % contexts.loops.size()];
    acceptor.async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
        if (stopping || !acceptor.is_open()) return;
        if (!ec) {
            std::make_shared<Session>(std::move(socket), *this)->Start();
        } else if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
                   ec == net::error::no_memory) {
            // Out of file descriptors: wait for some to be freed instead of spinning.
            acceptPause.expires_after(milliseconds(50));
            acceptPause.async_wait([this](beast::error_code) {
                if (!stopping) Accept();
            });
            return;
        }
        Accept();
    });
}

void HttpBackendServer::Impl::Shutdown() {
    stopping = true;
    for (auto& loop : contexts.loops) loop->stop();
    for (auto& t : ioThreads) t.join();
    ioThreads.clear();
    // Handlers that run finish (their writes are durable); queued ones are dropped.
    workers.stop();
    workers.join();
}

HttpBackendServer::HttpBackendServer(BackendService& service, HttpBackendServerConfig config)
    : _impl(std::make_unique<Impl>(service, std::move(config))) {}

HttpBackendServer::~HttpBackendServer() {
    Stop();
}

Status HttpBackendServer::Start() {
    if (!_impl) return Error{Code(BackendError::ServiceUnavailable), "the backend HTTP server was stopped"};
    auto& impl = *_impl;
    const auto fail = [&](const std::string& why) {
        return Error{Code(BackendError::ServiceUnavailable),
                     "cannot bind the backend HTTP port " +
                         (impl.config.port ? std::to_string(impl.config.port) + " " : std::string()) + "on " +
                         impl.config.host + ": " + why};
    };
    beast::error_code ec;
    const auto address = net::ip::make_address(impl.config.host, ec);
    if (ec) return fail("not an IP address");
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(impl.config.port));
    impl.acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) impl.acceptor.bind(endpoint, ec);
    if (!ec) impl.acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return fail(ec.message());
    _port = impl.acceptor.local_endpoint().port();
    impl.Accept();
    for (auto& loop : impl.contexts.loops) impl.ioThreads.emplace_back([&loop] { loop->run(); });
    return Success();
}

void HttpBackendServer::Stop() {
    if (!_impl) return;
    _impl->Shutdown();
    _impl.reset();  // closes every connection with the handlers that held them
}

}  // namespace varn::backend
