/*
 * Talks to one Redis server over a fixed set of hiredis connections that several threads can
 * share, each connection guarded by its own mutex. A request takes a link, connects it if needed,
 * writes all its commands and then reads the replies in order. A transport failure closes the
 * link, and a later request reopens it; a command the server refuses leaves the link open. Both
 * come back as the same error code, so only the message tells them apart.
 */
#include "services/redis/RedisClient.h"

#include <openssl/evp.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

namespace varn::redis {

namespace {

Error Unavailable(std::string message) {
    return Error{RedisClient::kUnavailable, std::move(message)};
}

// Accepts only a whole decimal number within the range: "6379x", "+1" and an empty text all fail.
// `out` is untouched on failure, so the caller's default stays.
bool ParseInt(std::string_view text, int lo, int hi, int* out) {
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Makes a deep copy, recursing into arrays, because the hiredis reply is freed right after. A nil
// reply falls to the default case and leaves the Reply as constructed.
Reply Copy(const redisReply* r) {
    Reply out;
    switch (r->type) {
        case REDIS_REPLY_INTEGER:
            out.kind = Reply::Kind::Integer;
            out.integer = r->integer;
            break;
        case REDIS_REPLY_STRING:
            out.kind = Reply::Kind::String;
            out.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_STATUS:
            out.kind = Reply::Kind::Status;
            out.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ARRAY:
            out.kind = Reply::Kind::Array;
            out.elements.reserve(r->elements);
            for (size_t i = 0; i < r->elements; ++i) out.elements.push_back(Copy(r->element[i]));
            break;
        default:
            break;
    }
    return out;
}

struct ReplyFree {
    void operator()(redisReply* r) const { freeReplyObject(r); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyFree>;

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
timeval Timeval(int ms) {
    return timeval{ms / 1000, (ms % 1000) * 1000};
}

}  // namespace

std::string RedisAddress::Display() const {
    return host + ":" + std::to_string(port) + "/" + std::to_string(db);
}

Result<RedisAddress> ParseRedisUrl(std::string_view url) {
    auto bad = [](const std::string& why) {
        return Result<RedisAddress>::Fail(RedisClient::kUnavailable,
                                          "a Redis address is redis://[:PASSWORD@]HOST[:PORT][/DB]: " + why);
    };
    constexpr std::string_view kScheme = "redis://";
    if (url.substr(0, kScheme.size()) != kScheme) return bad("it must start with redis://");
    std::string_view rest = url.substr(kScheme.size());
    RedisAddress a;
    // The last @ ends the credentials, so a password may contain one. Below, the first colon ends
    // the user name, so a password may contain colons too.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view auth = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const auto colon = auth.find(':');
        if (colon == std::string_view::npos) {
            a.password = std::string(auth);
        } else {
            a.user = std::string(auth.substr(0, colon));
            a.password = std::string(auth.substr(colon + 1));
        }
    }
    std::string_view hostPort = rest;
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        hostPort = rest.substr(0, slash);
        const std::string_view db = rest.substr(slash + 1);
        if (!db.empty() && !ParseInt(db, 0, 1'000'000, &a.db)) return bad("the database is a number");
    }
    std::string_view host = hostPort;
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    if (!hostPort.empty() && hostPort.front() == '[') {  // [::1]:6379
        const auto close = hostPort.find(']');
        if (close == std::string_view::npos) return bad("an IPv6 host ends with ]");
        host = hostPort.substr(1, close - 1);
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':' || !ParseInt(after.substr(1), 1, 65535, &a.port))
                return bad("the port is 1 to 65535");
        }
    } else if (const auto colon = hostPort.rfind(':'); colon != std::string_view::npos) {
        host = hostPort.substr(0, colon);
        if (!ParseInt(hostPort.substr(colon + 1), 1, 65535, &a.port)) return bad("the port is 1 to 65535");
    }
    if (host.empty()) return bad("the host is missing");
    a.host = std::string(host);
    return a;
}

Script::Script(std::string body) : _body(std::move(body)) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(_body.data(), _body.size(), digest, &size, EVP_sha1(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    // Each byte gives two digits, high half first: 0xAB adds "ab". The 20 bytes of a SHA-1 thus
    // become the 40 characters EVALSHA expects.
    for (unsigned int i = 0; i < size; ++i) {
        _sha1 += kHex[digest[i] >> 4];
        _sha1 += kHex[digest[i] & 0xF];
    }
}

RedisClient::RedisClient(RedisAddress address, RedisOptions options)
    : _address(std::move(address)), _options(options) {
    for (int i = 0; i < std::max(1, _options.connections); ++i) _links.push_back(std::make_unique<Link>());
}

// Opens only the first link, which reports a wrong address or password at once. The others are
// opened by EnsureConnected when first taken.
Result<std::unique_ptr<RedisClient>> RedisClient::Connect(RedisAddress address, RedisOptions options) {
    std::unique_ptr<RedisClient> client(new RedisClient(std::move(address), options));
    Link& first = *client->_links.front();
    std::lock_guard lock(first.mutex);
    if (auto s = client->Open(first); !s) return s.error();
    return client;
}

// Takes no locks, so no request may still be running on another thread.
RedisClient::~RedisClient() {
    for (auto& link : _links)
        if (link->c) redisFree(link->c);
}

// A free connection if there is one, else the next in turn (waiting for it).
RedisClient::Link& RedisClient::Take(std::unique_lock<std::mutex>& lock) {
    const std::size_t n = _links.size();
    // The shared counter spreads the load: with 4 links and a counter of 6 the search starts at
    // link 2 and goes on to 3, 0 and 1.
    const std::size_t from = _next.fetch_add(1, std::memory_order_relaxed) % n;
    for (std::size_t i = 0; i < n; ++i) {
        Link& link = *_links[(from + i) % n];
        std::unique_lock attempt(link.mutex, std::try_to_lock);
        if (attempt.owns_lock()) {
            lock = std::move(attempt);
            return link;
        }
    }
    Link& link = *_links[from];
    lock = std::unique_lock(link.mutex);
    return link;
}

// The caller must hold the link's mutex. The error text is copied before redisFree, since it lives
// inside the context. The time and message recorded here feed EnsureConnected.
Error RedisClient::Lost(Link& link, const std::string& what) {
    std::string message = "the shared store (Redis at " + _address.Display() + ") " + what;
    if (link.c) {
        if (link.c->err) message += ": " + std::string(link.c->errstr);
        redisFree(link.c);
        link.c = nullptr;
    }
    link.failedAt = std::chrono::steady_clock::now();
    link.lastFailure = message;
    return Unavailable(message);
}

Status RedisClient::Open(Link& link) {
    link.c =
        redisConnectWithTimeout(_address.host.c_str(), _address.port, Timeval(_options.connectTimeoutMs));
    if (!link.c) return Lost(link, "cannot be reached: out of memory");
    // hiredis reports a failed connect through a context with `err` set, which still has to be
    // freed; Lost does that.
    if (link.c->err) return Lost(link, "cannot be reached");
    // A reply that exceeds this timeout makes Run drop the connection. Keeping it would let the
    // late reply be taken for the answer to the next command.
    redisSetTimeout(link.c, Timeval(_options.commandTimeoutMs));
    redisEnableKeepAlive(link.c);
    // AUTH goes before SELECT because a server that wants a password refuses other commands until
    // then. With neither needed, a PING still proves that the server answers.
    std::vector<std::vector<std::string>> setup;
    if (!_address.password.empty()) {
        if (_address.user.empty()) {
            setup.push_back({"AUTH", _address.password});
        } else {
            setup.push_back({"AUTH", _address.user, _address.password});
        }
    }
    if (_address.db != 0) setup.push_back({"SELECT", std::to_string(_address.db)});
    if (setup.empty()) setup.push_back({"PING"});
    auto r = Run(link, setup);
    if (!r) {
        // The server's own words are safe to show: it never repeats the password.
        const std::string why = r.error().message;
        // After a transport failure Lost has already closed the connection. After a refusal it is
        // still open but not set up, and EnsureConnected would take it for ready, so it is closed
        // here.
        if (link.c) {
            redisFree(link.c);
            link.c = nullptr;
        }
        link.failedAt = std::chrono::steady_clock::now();
        link.lastFailure = why;
        return Unavailable(why);
    }
    return Success();
}

Status RedisClient::EnsureConnected(Link& link) {
    if (link.c) return Success();
    // Until retryAfterMs has passed, requests on this link fail at once with the last message, so
    // an unreachable server doesn't cost each of them a connect timeout.
    if (std::chrono::steady_clock::now() - link.failedAt < std::chrono::milliseconds(_options.retryAfterMs))
        return Unavailable(link.lastFailure);
    return Open(link);
}

// The link must be connected and locked. On success there is one reply per command, in the same
// order. This is a pipeline and not a transaction: a refused command doesn't stop those after it.
Result<std::vector<Reply>> RedisClient::Run(Link& link,
                                            const std::vector<std::vector<std::string>>& commands) {
    for (const auto& args : commands) {
        std::vector<const char*> argv;
        std::vector<size_t> lens;
        argv.reserve(args.size());
        lens.reserve(args.size());
        for (const auto& a : args) {
            argv.push_back(a.data());
            lens.push_back(a.size());
        }
        // Only fills hiredis's output buffer; the first redisGetReply sends it. Passing explicit
        // lengths lets arguments hold spaces or zero bytes.
        if (redisAppendCommandArgv(link.c, static_cast<int>(args.size()), argv.data(), lens.data()) !=
            REDIS_OK)
            return Lost(link, "could not be sent a command");
    }
    std::vector<Reply> replies;
    replies.reserve(commands.size());
    std::optional<Error> failed;
    for (size_t i = 0; i < commands.size(); ++i) {
        void* raw = nullptr;
        // Commands already sent may have run even though their replies were lost, so this error
        // doesn't mean that nothing changed.
        if (redisGetReply(link.c, &raw) != REDIS_OK || !raw) return Lost(link, "did not answer");
        ReplyPtr reply(static_cast<redisReply*>(raw));
        if (reply->type == REDIS_REPLY_ERROR) {
            // Read every reply still due, so that the connection stays in step.
            if (!failed)
                failed = Unavailable("the shared store (Redis at " + _address.Display() +
                                     ") refused a command: " + std::string(reply->str, reply->len));
            continue;
        }
        replies.push_back(Copy(reply.get()));
    }
    if (failed) return *failed;
    return replies;
}

Result<Reply> RedisClient::Command(const std::vector<std::string>& args) {
    std::unique_lock<std::mutex> lock;
    Link& link = Take(lock);
    if (auto s = EnsureConnected(link); !s) return s.error();
    VARN_TRY(replies, Run(link, {args}));
    // Run succeeds only with one reply per command, so there is exactly one here.
    return std::move(replies.front());
}

Result<std::vector<Reply>> RedisClient::Pipeline(const std::vector<std::vector<std::string>>& commands) {
    if (commands.empty()) return std::vector<Reply>{};
    std::unique_lock<std::mutex> lock;
    Link& link = Take(lock);
    if (auto s = EnsureConnected(link); !s) return s.error();
    return Run(link, commands);
}

// Sends only the digest first, and the whole body if the server doesn't know it. EVAL also caches
// the script, so later calls succeed with the digest. With two keys and one argument the command
// is EVALSHA, digest, 2, both keys, then the argument.
Result<Reply> RedisClient::Eval(const Script& script, const std::vector<std::string>& keys,
                                const std::vector<std::string>& args) {
    auto command = [&](const std::string& verb, const std::string& what) {
        std::vector<std::string> argv{verb, what, std::to_string(keys.size())};
        argv.insert(argv.end(), keys.begin(), keys.end());
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    };
    auto r = Command(command("EVALSHA", script.sha1()));
    // Run puts the server's own words into the message, which is where NOSCRIPT shows up. The
    // script hasn't run in that case, so sending it again can't apply it twice.
    if (!r && r.error().message.find("NOSCRIPT") != std::string::npos)
        return Command(command("EVAL", script.body()));
    return r;
}

}  // namespace varn::redis
