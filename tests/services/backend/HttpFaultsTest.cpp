/*
 * Sends faulty and hostile requests to a running backend and checks the status, the error code and
 * what remains stored afterwards. Ordinary requests go through the fixture's Call() or its HTTP
 * client, while RawConnection writes bytes straight to the server's port. Most tests are tables
 * whose rows pair one request with the expected outcome, so a new fault usually needs only a new
 * row. The deadline test differs: it changes httpConfig and must call Restart() before it opens
 * its connections.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/services/backend/BackendFixture.h"

namespace varn::backend::test {
namespace {

using HttpFaults = BackendFixture;

// Every fault of a request gets a 4xx answer with a JSON error body, changes nothing, and the
// service goes on answering.
VARN_ON_EVERY_STORE(HttpFaults);

// The single value written first is the witness: the rows carry this player's ticket, so a refused
// write that still took effect would show in the read at the end.
TEST_P(HttpFaults, MalformedOversizedAndUnknownRequestsGetJsonErrors) {
    auto p = Login("http-faults");
    ASSERT_EQ(Call("player-data/update", {{"data", {{"playerXP", "1"}}}}, p.ticket).status, 200);
    // The value alone is 70 * 1024 = 71680 bytes. The row using it expects 413 with 1016, the
    // limit on the whole body, and not the 1005 that a single value gets for being too large.
    const std::string huge = R"({"data":{"playerXP":")" + std::string(70 * 1024, '9') + "\"}}";
    struct Case {
        const char* what;
        std::string method;
        std::string path;
        // A std::string and not a C string, because the binary row starts with a NUL byte and
        // keeps its four bytes only through an explicit length.
        std::string body;
        int status;
        int code;
    } cases[] = {
        {"not JSON", "POST", "/v1/player-data/update", "{\"data\":", 400, 1000},
        {"JSON but not an object", "POST", "/v1/player-data/update", "[1,2]", 400, 1000},
        {"wrong field type", "POST", "/v1/player-data/update", R"({"data":"playerXP"})", 400, 1000},
        {"body over the limit", "POST", "/v1/player-data/update", huge, 413, 1016},
        {"unknown operation", "POST", "/v1/player-data/destroy", "{}", 404, 1017},
        {"outside the API", "POST", "/admin", "{}", 404, 1017},
        {"GET of a write", "GET", "/v1/player-data/update", "", 405, 1018},
        {"DELETE", "DELETE", "/v1/player-data/update", "", 405, 1018},
        {"binary junk", "POST", "/v1/login", std::string("\x00\xff\xfe{", 4), 400, 1000},
    };
    for (const auto& c : cases) {
        httplib::Headers headers{{"X-Session-Ticket", p.ticket}};
        // Only POST passes the body on, which is why the GET and DELETE rows leave it empty.
        httplib::Result res = c.method == "GET" ? _client->Get(c.path.c_str(), headers)
                              : c.method == "DELETE"
                                  ? _client->Delete(c.path.c_str(), headers)
                                  : _client->Post(c.path.c_str(), headers, c.body, "application/json");
        // The result is empty when no answer arrived at all, so this has to stop the test before
        // res is dereferenced.
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what;
        // With exceptions turned off, text that is not JSON parses to a discarded value. That
        // fails the is_object() check below and prints the start of the body instead of throwing
        // out of the test.
        const json body = json::parse(res->body, nullptr, false);
        ASSERT_TRUE(body.is_object()) << c.what << ": " << res->body.substr(0, 200);
        EXPECT_EQ(body["error"]["code"], c.code) << c.what;
        EXPECT_TRUE(body["error"]["message"].is_string());
    }
    auto data = Call("player-data/get", {}, p.ticket).body["data"];
    EXPECT_EQ(data.size(), 1u);
    EXPECT_EQ(data["playerXP"]["value"], "1");
}

TEST_P(HttpFaults, InputNeverChangesWhatTheStoreDoes) {
    // Texts that would break a statement built by pasting are stored and read back verbatim.
    auto p = Login("x'); DELETE FROM accounts; --");
    // Holds a single quote, a double quote, a backslash and a comment mark, so an escaping mistake
    // in either the SQL or the JSON changes the text.
    const std::string nasty = "'; DROP TABLE player_data; --\"\\";
    ASSERT_EQ(Call("player-data/update", {{"data", {{"note", nasty}}}}, p.ticket).status, 200);
    ASSERT_EQ(Call("profile/display-name", {{"displayName", "Robert'); --"}}, p.ticket).status, 200);
    // Reading after a restart checks what was really stored. The same custom id must also lead
    // back to the same account, or the note would be missing.
    Restart();
    p = Login("x'); DELETE FROM accounts; --");
    EXPECT_EQ(Call("player-data/get", {}, p.ticket).body["data"]["note"]["value"], nasty);
    EXPECT_EQ(Call("account-info/get", {}, p.ticket).body["accountInfo"]["displayName"], "Robert'); --");
}

// A raw connection to the server, for what an HTTP library would not send.
class RawConnection {
  public:
    // Connects to the loopback address only. The constructor cannot return a failure, so it leaves
    // the outcome in connected for the caller to check.
    explicit RawConnection(int port) : _fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Without this limit on each receive, ReadAll() would hang the whole run if the server
        // kept the connection open.
        timeval wait{5, 0};
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        connected = ::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~RawConnection() { ::close(_fd); }
    // MSG_NOSIGNAL turns a write to a connection the server has closed into a failed send.
    // Otherwise SIGPIPE would end the test process, and the slow-client test writes until exactly
    // that happens. A partial send counts as a failure too.
    bool Send(const std::string& bytes) {
        return ::send(_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Everything until the server closes (or 5 s pass).
    std::string ReadAll() {
        std::string answer;
        char buffer[4096];
        // recv gives 0 when the server closes and -1 on an error or timeout. Both end the loop, so
        // the caller gets whatever came before and cannot tell the cases apart.
        for (ssize_t n; (n = ::recv(_fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<std::size_t>(n));
        return answer;
    }
    bool connected = false;

  private:
    int _fd;
};

TEST_P(HttpFaults, FramingFaultsAndEdgesOfTheBody) {
    auto p = Login("framing");
    const std::string ticket = "X-Session-Ticket: " + p.ticket + "\r\n";
    // 12 KiB stays below the 16 KiB allowed for one value, so the form content type is the only
    // unusual thing about that request.
    const std::string json12k = R"({"data":{"note":")" + std::string(12 * 1024, 'n') + R"("}})";
    struct Case {
        const char* what;
        std::string request;
        // Compared with the first 12 characters of the answer: "HTTP/1.1" is 8, the space 1 and
        // the status 3.
        const char* status;
        // Looked for anywhere in the answer. In the 100-continue row the status matches the
        // interim answer, and this text proves that the final one followed it.
        const char* says;
    } cases[] = {
        {"two Content-Length headers",
         "POST /v1/time HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 30\r\n\r\n{}",
         "HTTP/1.1 400", "1000"},
        {"two different ones, the first naming the body",
         "POST /v1/time HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}}",
         "HTTP/1.1 400", "1000"},
        {"a POST without Content-Length is an empty body",
         "POST /v1/player-data/get HTTP/1.1\r\nHost: x\r\n" + ticket + "Connection: close\r\n\r\n",
         "HTTP/1.1 200", "\"data\""},
        {"a form-encoded body of 12 KiB",
         "POST /v1/player-data/update HTTP/1.1\r\nHost: x\r\n" + ticket +
             "Content-Type: application/x-www-form-urlencoded\r\nConnection: close\r\nContent-Length: " +
             std::to_string(json12k.size()) + "\r\n\r\n" + json12k,
         "HTTP/1.1 200", "\"updated\":1"},
        {"chunked",
         "POST /v1/time HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nConnection: "
         "close\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         "HTTP/1.1 200", "unixTimeMs"},
        {"a query string", "GET /v1/time?x=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200", "unixTimeMs"},
        {"Content-Length past the limit",
         "POST /v1/time HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n", "HTTP/1.1 413", "1016"},
        {"a header over 16 KiB",
         "GET /v1/time HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(20 * 1024, 'p') + "\r\n\r\n",
         "HTTP/1.1 431", "1000"},
        {"a client that asks to continue gets the go-ahead, then the answer",
         "POST /v1/time HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nConnection: close\r\nContent-Length: "
         "2\r\n\r\n{}",
         "HTTP/1.1 100", "unixTimeMs"},
        {"no HTTP at all", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\r\n\r\n", 12), "HTTP/1.1 400",
         "1000"},
    };
    for (const auto& c : cases) {
        // Each row needs a fresh connection because ReadAll() reads until the server closes. Rows
        // expecting a normal answer therefore send "Connection: close"; a connection kept alive
        // would hold the loop up until the receive timeout.
        RawConnection raw(_server->port());
        ASSERT_TRUE(raw.connected);
        ASSERT_TRUE(raw.Send(c.request)) << c.what;
        const std::string answer = raw.ReadAll();
        EXPECT_EQ(answer.substr(0, 12), c.status) << c.what << ": " << answer.substr(0, 300);
        EXPECT_NE(answer.find(c.says), std::string::npos) << c.what << ": " << answer.substr(0, 300);
        EXPECT_NE(answer.find("application/json"), std::string::npos) << c.what;
    }
}

// A client that sends its header one line at a time, or never finishes its body, is cut off at
// the deadline, and others are served meanwhile; an idle kept-alive one is let go later.
TEST_P(HttpFaults, SlowClientsAreCutOffAtTheirDeadlines) {
    // Short deadlines keep the test quick, and the idle one is set well above the other two so
    // that the cuts can be told apart by time.
    httpConfig.headerTimeoutMs = 300;
    httpConfig.bodyTimeoutMs = 300;
    httpConfig.idleTimeoutMs = 1500;
    Restart();
    using Clock = std::chrono::steady_clock;
    RawConnection dripping(_server->port()), stalled(_server->port()), idle(_server->port());
    ASSERT_TRUE(dripping.Send("POST /v1/time HTTP/1.1\r\n"));
    // Announces 10 bytes of body and sends one, so the server is left waiting for the other nine.
    ASSERT_TRUE(stalled.Send("POST /v1/time HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{"));
    const auto start = Clock::now();
    std::thread drip([&] {
        for (int i = 0; i < 10; ++i) {
            if (!dripping.Send("X-Line-" + std::to_string(i) + ": 1\r\n")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // Only EXPECTs may stand between here and the join. An ASSERT that returned early would
    // destroy a joinable thread and end the process.
    EXPECT_EQ(Call("time", {}).status, 200);  // served beside them
    EXPECT_EQ(dripping.ReadAll(), "");        // closed without an answer
    const auto dripCut = Clock::now() - start;
    EXPECT_EQ(stalled.ReadAll(), "");
    drip.join();
    // The drip sends its last line after about 900 ms, so a cut before that came from the server
    // and not from the client running out of lines.
    EXPECT_LT(dripCut, std::chrono::milliseconds(900));
    // The idle connection outlives the header deadline, then goes too.
    ASSERT_TRUE(idle.Send("GET /v1/time HTTP/1.1\r\nHost: x\r\n\r\n"));
    // Returns once the server lets the connection go, since the request did not ask for it to be
    // closed.
    const std::string idleAnswer = idle.ReadAll();
    EXPECT_EQ(idleAnswer.substr(0, 12), "HTTP/1.1 200");
    // 100 ms of slack below the idle deadline of 1500 ms.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1400));
}

TEST_P(HttpFaults, LoginFaults) {
    struct Case {
        const char* what;
        json body;
        int code;
    } cases[] = {
        {"other title", {{"titleId", "OTHER"}, {"customId", "d"}, {"createAccount", true}}, 1001},
        {"no custom id", {{"titleId", "VARN"}, {"createAccount", true}}, 1000},
        {"empty custom id", {{"titleId", "VARN"}, {"customId", ""}, {"createAccount", true}}, 1000},
        {"custom id too long",
         {{"titleId", "VARN"}, {"customId", std::string(101, 'd')}, {"createAccount", true}},
         1005},
        {"flag not a bool", {{"titleId", "VARN"}, {"customId", "d"}, {"createAccount", "yes"}}, 1000},
        {"info not an object", {{"titleId", "VARN"}, {"customId", "d"}, {"info", 3}}, 1000},
    };
    for (const auto& c : cases) EXPECT_EQ(Call("login", c.body).code(), c.code) << c.what;
    // None of them created an account.
    EXPECT_EQ(Call("login", {{"titleId", "VARN"}, {"customId", "d"}}).code(), 1002);
}

}  // namespace
}  // namespace varn::backend::test
