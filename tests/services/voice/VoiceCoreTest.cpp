// The voice core on its own: token checks at login and join, participants added and removed to
// every member, and the relay forwarding frames undecoded to the other members only, within
// its limits.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "services/voice/VoiceCore.h"
#include "sdk/wire/VoicePackets.h"

namespace varn::voice {
namespace {

using nlohmann::json;
// Drives the voice core without sockets: the fixture plays the clients and also the sink that
// receives the core's output. Control requests go in as JSON lines, and answers and notices are
// collected per connection; datagrams go in as raw bytes, and what the core wants sent comes back
// in a batch. A client has to log in before it can join, and bind its UDP address before its
// frames are relayed. Time is an argument of each call, so expiry and rate limits run without
// waiting.
constexpr char kKey[] = "k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y12";
constexpr int64_t kNow = 1'800'000'000'000;

class VoiceCoreTest : public ::testing::Test, public VoiceSink {
  protected:
    VoiceCoreTest() : core(Config(), *this) {}
    static VoiceConfig Config() {
        VoiceConfig c;
        c.tokenKey = kKey;
        // Small limits that a test can reach: a fifth member is one too many, and 50 packets a
        // second means one every 20 ms once the burst of 10 is spent.
        c.maxParticipantsPerChannel = 4;
        c.packetsPerSecond = 50;
        c.packetBurst = 10;
        return c;
    }
    // Appends in order of arrival, so the last element is the newest message. Parsing here also
    // fails the test if the core emits a line that is not JSON.
    void SendControl(ControlId to, std::string line) override { lines[to].push_back(json::parse(line)); }
    void CloseControl(ControlId id) override { closed.push_back(id); }

    // An empty channel makes a login token, any other a join token. The expiry and key can be
    // overridden to build expired or forged ones.
    static std::string Token(const std::string& user, const std::string& channel,
                             int64_t expiresAt = kNow + 90'000, const char* key = kKey) {
        return tokens::SignToken({"varn", user, channel, channel.empty() ? "login" : "join", expiresAt, ""},
                                 key);
    }
    json Last(ControlId id) { return lines[id].empty() ? json() : lines[id].back(); }
    // Relies on the core answering before OnControlLine returns. If it sent nothing, the result
    // would be an older line, or null when there is none.
    json Request(ControlId id, json request) {
        core.OnControlLine(id, request.dump(), kNow);
        return Last(id);
    }
    // Logs in and binds the UDP address `id`; returns the participant id.
    uint32_t LoginAndBind(ControlId id, const std::string& user) {
        core.OnControlOpened(id);
        auto r = Request(id, {{"op", "login"}, {"user", user}, {"token", Token(user, "")}});
        EXPECT_TRUE(r["ok"].get<bool>()) << r.dump();
        const uint32_t session = r["session"];
        const std::string secret = r["secret"];
        // Bind packet layout: the type byte, the session in bytes 1 to 4, then the secret from
        // byte 5.
        uint8_t bind[kBindBytes] = {kBind};
        PutU32(bind + 1, session);
        // The secret arrives as hex text, two digits a byte: characters 2 and 3 become the second
        // byte, so "0f" there gives 15.
        for (std::size_t i = 0; i < kSecretBytes; ++i)
            bind[5 + i] = uint8_t(std::stoi(secret.substr(2 * i, 2), nullptr, 16));
        ForwardBatch out;
        // The UDP endpoint reuses the control id's number, which is why the relay test can expect
        // endpoints 2 and 3. One datagram must come back.
        core.OnDatagram(id, bind, kNow, out);
        EXPECT_EQ(out.entries().size(), 1u);
        return session;
    }
    json Join(ControlId id, const std::string& user, const std::string& channel) {
        return Request(id, {{"op", "join"}, {"channel", channel}, {"token", Token(user, channel)}});
    }
    // Builds a 40-byte frame: type, sequence at byte 1, a 32-bit value of 960 per sequence number
    // at byte 3 (6720 for sequence 7), then payload. Each payload byte holds its own index, so a
    // shifted or altered byte shows.
    ForwardBatch Speak(Endpoint from, uint16_t seq, int64_t now = kNow) {
        uint8_t frame[40] = {kMedia};
        PutU16(frame + 1, seq);
        PutU32(frame + 3, seq * 960u);
        for (int i = kMediaHeaderBytes; i < 40; ++i) frame[i] = uint8_t(i);
        ForwardBatch out;
        core.OnDatagram(from, frame, now, out);
        return out;
    }

    VoiceCore core;
    std::map<ControlId, std::vector<json>> lines;
    std::vector<ControlId> closed;
};

TEST_F(VoiceCoreTest, LoginAndJoinRefuseEveryTokenThatIsNotTheirs) {
    core.OnControlOpened(1);
    struct Case {
        const char* what;
        json request;
        int code;
    };
    const std::vector<Case> logins = {
        {"expired", {{"op", "login"}, {"user", "A1"}, {"token", Token("A1", "", kNow - 1)}}, 4003},
        {"forged",
         {{"op", "login"},
          {"user", "A1"},
          {"token", Token("A1", "", kNow + 1000, "Zk3yK3yk3yK3yk3yK3yk3yK3yk3yK3y1")}},
         4002},
        {"another user's", {{"op", "login"}, {"user", "A1"}, {"token", Token("B2", "")}}, 4005},
        {"a join token", {{"op", "login"}, {"user", "A1"}, {"token", Token("A1", "4711")}}, 4007},
        {"none", {{"op", "login"}, {"user", "A1"}}, 4001},
    };
    // All refusals run on connection 1, which logs in successfully further down, so a refused
    // login must leave the connection usable.
    for (const auto& c : logins) {
        auto r = Request(1, c.request);
        EXPECT_FALSE(r["ok"].get<bool>()) << c.what;
        EXPECT_EQ(r["code"], c.code) << c.what << ": " << r.dump();
    }
    // The token itself is good; the join is refused because this connection has not logged in yet.
    EXPECT_EQ(Request(1, {{"op", "join"}, {"channel", "4711"}, {"token", Token("A1", "4711")}})["code"],
              4101);

    const std::string login = Token("A1", "");
    EXPECT_TRUE(Request(1, {{"op", "login"}, {"user", "A1"}, {"token", login}})["ok"].get<bool>());
    core.OnControlOpened(2);
    // The token is unexpired and names the right user, so the only thing wrong is that connection
    // 1 already spent it.
    EXPECT_EQ(Request(2, {{"op", "login"}, {"user", "A1"}, {"token", login}})["code"], 4008) << "replayed";

    const std::vector<Case> joins = {
        {"another channel's", {{"op", "join"}, {"channel", "4711"}, {"token", Token("A1", "4712")}}, 4006},
        {"another user's", {{"op", "join"}, {"channel", "4711"}, {"token", Token("B2", "4711")}}, 4005},
        {"expired", {{"op", "join"}, {"channel", "4711"}, {"token", Token("A1", "4711", kNow)}}, 4003},
    };
    for (const auto& c : joins) EXPECT_EQ(Request(1, c.request)["code"], c.code) << c.what;
    const std::string join = Token("A1", "4711");
    EXPECT_TRUE(Request(1, {{"op", "join"}, {"channel", "4711"}, {"token", join}})["ok"].get<bool>());
    // Leaving first makes the next join a real second entry, so 4008 comes from the spent token.
    Request(1, {{"op", "leave"}});
    EXPECT_EQ(Request(1, {{"op", "join"}, {"channel", "4711"}, {"token", join}})["code"], 4008) << "replayed";
}

TEST_F(VoiceCoreTest, MembersHearOfParticipantsAddedUpdatedAndRemoved) {
    LoginAndBind(1, "A1");
    const uint32_t b = LoginAndBind(2, "B2");
    auto first = Join(1, "A1", "4711");
    // The answer to a join lists the newcomer too: one participant for the first member, two for
    // the second.
    EXPECT_EQ(first["participants"].size(), 1u);
    auto second = Join(2, "B2", "4711");
    EXPECT_EQ(second["participants"].size(), 2u);
    EXPECT_EQ(Last(1)["op"], "added");
    EXPECT_EQ(Last(1)["participant"]["user"], "B2");
    Request(2, {{"op", "mute"}, {"muted", true}});
    EXPECT_EQ(Last(1)["op"], "updated");
    EXPECT_TRUE(Last(1)["participant"]["muted"].get<bool>());
    // Closing the control connection without a leave still removes the participant from the
    // channel and ends its session.
    core.OnControlClosed(2);
    EXPECT_EQ(Last(1)["op"], "removed");
    EXPECT_EQ(Last(1)["participant"]["id"], b);
    EXPECT_EQ(core.stats().sessions, 1u);
}

TEST_F(VoiceCoreTest, RelayForwardsFramesUnchangedToTheOtherMembersOnly) {
    const uint32_t a = LoginAndBind(1, "A1");
    LoginAndBind(2, "B2");
    LoginAndBind(3, "C3");
    LoginAndBind(4, "D4");  // in another channel
    Join(1, "A1", "4711");
    Join(2, "B2", "4711");
    Join(3, "C3", "4711");
    Join(4, "D4", "9999");

    auto out = Speak(1, 7);
    // Three members less the speaker gives two; the fourth client sits in another channel.
    ASSERT_EQ(out.entries().size(), 2u);
    std::vector<Endpoint> to;
    for (const auto& e : out.entries()) {
        to.push_back(e.to);
        const uint8_t* p = out.data(e);
        ASSERT_EQ(e.size, 40u + kRelayedHeaderBytes - kMediaHeaderBytes);
        EXPECT_EQ(p[0], kRelayedMedia);
        // The relay puts the speaker's session id after the type byte. That moves everything
        // behind it by four: the sequence from 1 to 5, the 32-bit value from 3 to 7, and the
        // payload likewise.
        EXPECT_EQ(GetU32(p + 1), a);
        EXPECT_EQ(GetU16(p + 5), 7);
        EXPECT_EQ(GetU32(p + 7), 7u * 960);
        for (int i = kMediaHeaderBytes; i < 40; ++i) EXPECT_EQ(p[i + 4], uint8_t(i));
    }
    EXPECT_EQ(to, (std::vector<Endpoint>{2, 3}));
    EXPECT_TRUE(Speak(99, 1).empty()) << "an unbound address is not relayed";
}

TEST_F(VoiceCoreTest, LimitsHoldPerParticipantAndPerChannel) {
    for (ControlId id = 1; id <= 5; ++id) LoginAndBind(id, "U" + std::to_string(id));
    for (ControlId id = 1; id <= 4; ++id)
        EXPECT_TRUE(Join(id, "U" + std::to_string(id), "4711")["ok"].get<bool>());
    EXPECT_EQ(Join(5, "U5", "4711")["code"], 4102) << "the channel is full";

    // A burst of 10, then 50 a second.
    int relayed = 0;
    // All 30 frames carry the same time, so nothing refills and only the burst of 10 passes.
    for (uint16_t seq = 0; seq < 30; ++seq) relayed += !Speak(1, seq).empty();
    EXPECT_EQ(relayed, 10);
    relayed = 0;
    // Frames now come every 20 ms, matching the refill of 50 a second. The burst is spent, so
    // about 99 of 100 pass, and the bounds leave some slack. Sequence numbers start at 0 again, so
    // the relay must not drop repeated ones.
    for (uint16_t seq = 0; seq < 100; ++seq) relayed += !Speak(1, seq, kNow + 20 * seq).empty();
    EXPECT_LE(relayed, 102);
    EXPECT_GE(relayed, 95);

    uint8_t big[600] = {kMedia};
    ForwardBatch out;
    // Participant 2 has sent no media yet, so its burst is full and the rate limit cannot explain
    // the empty result.
    core.OnDatagram(2, big, kNow + 10'000, out);
    EXPECT_TRUE(out.empty()) << "over the packet size limit";

    core.OnControlLine(5, "not json", kNow);
    // An unparsable line closes the connection. The exact match also shows that the refused join
    // above did not close it.
    EXPECT_EQ(closed, (std::vector<ControlId>{5}));
}

}  // namespace
}  // namespace varn::voice
