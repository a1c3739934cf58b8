// Voice through the real varnd: four peer processes in one room, each with SDL's (dummy) audio
// devices, its microphone fed its own tone (440, 550, 660, 770 Hz), its speakers recorded. The
// backend signs the tokens, the room service vouches for the channel, the relay forwards.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "sdk/http/HttpJsonClient.h"
#include "tests/sdk/voice/Tones.h"
#include "tests/support/VarndProcess.h"

namespace {

namespace fs = std::filesystem;
using varn::testing::ChildProcess;
using varn::testing::ReadTextFile;
using varn::voice::test::kAbsent;
using varn::voice::test::kPresent;
using varn::voice::test::ToneInSoundBlocks;
using Clock = std::chrono::steady_clock;

// The index is the peer's number throughout: peer i plays kTones[i], and slot i of an expectation
// array stands for that tone, so a frequency found in a recording tells which peer was heard.
constexpr std::array<double, 4> kTones = {440, 550, 660, 770};

// Empty lines are dropped and the order is kept. Callers can therefore match a whole line, so that
// one account id cannot pass as part of another, and compare positions to see which of two events
// was printed first.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// Each test gets a fresh daemon, folder and set of accounts. RunPeers blocks until the peers end,
// and only then do the tests read what they left behind: their printed lines in Out(i) and their
// recorded samples in Record(i).
class VoiceDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The daemon gets a subfolder of its own, which keeps its files apart from the peers'
        // output and recordings beside it.
        daemon =
            std::make_unique<varn::testing::VarndProcess>(dir.path() / "varnd", std::vector<std::string>{});
        ASSERT_TRUE(daemon->ready()) << daemon->failure();
        // The accounts of the four custom ids, so that a peer can be told whom to mute.
        varn::http::HttpClientConfig c;
        c.port = daemon->port("http");
        varn::http::HttpJsonClient backend(c);
        // RunPeers passes the same custom ids to the peers, so accounts[i] is the id the tests
        // look for in the printed lines about peer i.
        for (int i = 0; i < 4; ++i) {
            auto r = backend.Post("/v1/login",
                                  {{"titleId", "VARN"}, {"customId", CustomId(i)}, {"createAccount", true}});
            ASSERT_TRUE(r && r.value().status == 200);
            accounts[i] = r.value().body["accountId"];
        }
    }
    void TearDown() override {
        // Stopped first, so that the daemon no longer writes to the folder when it is kept or
        // removed. This also runs when an assertion in SetUp failed, where resetting an empty
        // pointer does nothing.
        daemon.reset();
        if (HasFailure()) dir.Keep();
    }
    std::string CustomId(int i) const { return "voice-device-" + std::to_string(i); }
    fs::path Out(int i) const { return dir.path() / ("peer" + std::to_string(i)); }
    fs::path Record(int i) const { return dir.path() / ("heard" + std::to_string(i) + ".raw"); }

    // Runs the four peers to their end; `extra[i]` are peer i's own flags.
    void RunPeers(const std::string& room, std::array<std::vector<std::string>, 4> extra,
                  double seconds = 3) {
        std::vector<ChildProcess> peers(4);
        for (int i = 0; i < 4; ++i) {
            std::vector<std::string> args = {VOICE_PEER_PATH,
                                             "--http",
                                             std::to_string(daemon->port("http")),
                                             "--rooms",
                                             std::to_string(daemon->port("rooms")),
                                             "--voice",
                                             std::to_string(daemon->port("voice")),
                                             "--custom-id",
                                             CustomId(i),
                                             "--room",
                                             room,
                                             "--tone",
                                             std::to_string(kTones[i]),
                                             "--seconds",
                                             std::to_string(seconds),
                                             "--record",
                                             Record(i).string()};
            if (i == 0) args.push_back("--create");
            args.insert(args.end(), extra[i].begin(), extra[i].end());
            peers[i] = ChildProcess(args, Out(i));
            if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the room exists first
        }
        // One deadline serves all four peers, so the waiting below ends after about 60 s in total,
        // not 60 s for each.
        const auto deadline = Clock::now() + std::chrono::seconds(60);  // a net for a hung peer only
        // The peers run side by side, so waiting for them in order costs no extra time: one that
        // ended earlier passes its turn at once.
        for (int i = 0; i < 4; ++i) {
            while (!peers[i].Exited() && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_EQ(peers[i].exitCode(), 0) << "peer " << i << ": " << ReadTextFile(Out(i));
        }
    }
    // Reads bare 16-bit samples in the machine's byte order, without a header. A missing file
    // yields an empty vector, which the length check in ExpectHeard reports, and an odd last byte
    // is dropped because the two-byte read fails.
    std::vector<int16_t> Heard(int i) const {
        std::ifstream in(Record(i), std::ios::binary);
        std::vector<int16_t> samples;
        int16_t s;
        while (in.read(reinterpret_cast<char*>(&s), sizeof s)) samples.push_back(s);
        return samples;
    }
    // What listener i heard after the first half second (jitter buffers filling), in the blocks
    // that carry sound: a peer's devices served late on a loaded machine leave gaps and phase
    // jumps that would count against a tone over the whole recording.
    void ExpectHeard(int listener, std::array<bool, 4> expected) {
        const auto heard = Heard(listener);
        // Half a second is 24000 samples here, so 96000 are two seconds, out of the three a peer
        // runs by default. A failure leaves only this function; the calling test goes on to the
        // next listener.
        ASSERT_GT(heard.size(), 48000u * 2) << "listener " << listener << " recorded too little";
        for (int s = 0; s < 4; ++s) {
            const auto tone = ToneInSoundBlocks(heard, kTones[s], 24000);
            // Presence is judged by the median, which a few damaged blocks hardly move. Absence is
            // judged by the mean, which also rises when a tone leaks into only some blocks. Ten
            // blocks make 0.4 s, so one block is 40 ms.
            if (expected[s]) {
                EXPECT_GE(tone.blocks, 10) << "listener " << listener << " heard sound for less than 0.4 s";
                EXPECT_GT(tone.median, kPresent)
                    << "listener " << listener << " misses " << kTones[s] << " Hz";
            } else {
                EXPECT_LT(tone.mean, kAbsent) << "listener " << listener << " hears " << kTones[s] << " Hz";
            }
        }
    }

    // Declared before the daemon because members are destroyed in reverse order: the folder must
    // outlive the process that writes in it.
    varn::testing::TempFolder dir{"varn-voice"};
    std::unique_ptr<varn::testing::VarndProcess> daemon;
    std::array<std::string, 4> accounts;
};

TEST_F(VoiceDaemon, EachListenerHearsTheOtherThreeAndNotItself) {
    RunPeers("4711", {});
    for (int i = 0; i < 4; ++i) {
        std::array<bool, 4> expected = {true, true, true, true};
        // For listener 2 this gives {true, true, false, true}: 660 Hz is its own tone and must not
        // come back to it.
        expected[i] = false;
        ExpectHeard(i, expected);
        const auto lines = Lines(ReadTextFile(Out(i)));
        // j also takes the value i, so a peer must be told of its own joining too.
        for (int j = 0; j < 4; ++j)
            EXPECT_NE(std::find(lines.begin(), lines.end(), "added " + accounts[j]), lines.end())
                << "peer " << i << " was not told of " << j;
    }
}

TEST_F(VoiceDaemon, AMuteHereRemovesOneToneThereAndAMutedMicrophoneEverywhere) {
    // The first element names its type because a bare brace there would be taken for the array's
    // inner braces and the rest would not compile.
    RunPeers("4712", {std::vector<std::string>{"--mute-user", accounts[1]}, {}, {}, {"--mute-mic"}});
    // Peer 0 loses 550 Hz to its own mute, 770 Hz to peer 3's muted microphone and 440 Hz as its
    // own tone, which leaves 660 Hz.
    ExpectHeard(0, {false, false, true, false});
    // Peer 1 still hears 440 Hz: being muted by peer 0 does not cut it off from peer 0's voice.
    ExpectHeard(1, {true, false, true, false});
    ExpectHeard(2, {true, true, false, false});
    ExpectHeard(3, {true, true, true, false});
    for (int i = 0; i < 3; ++i) {
        const auto lines = Lines(ReadTextFile(Out(i)));
        EXPECT_NE(std::find(lines.begin(), lines.end(), "mic-muted " + accounts[3]), lines.end())
            << "peer " << i;
    }
}

TEST_F(VoiceDaemon, FivePercentLossKeepsEveryTone) {
    RunPeers("4713",
             {std::vector<std::string>{"--loss", "5"}, {"--loss", "5"}, {"--loss", "5"}, {"--loss", "5"}});
    for (int i = 0; i < 4; ++i) {
        std::array<bool, 4> expected = {true, true, true, true};
        expected[i] = false;
        ExpectHeard(i, expected);
        const auto lines = Lines(ReadTextFile(Out(i)));
        const auto counters =
            std::find_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("counters", 0) == 0; });
        ASSERT_NE(counters, lines.end());
        // The space after the zero makes the whole value count, so a line with " fec 10 " or " fec
        // 3 " passes.
        EXPECT_EQ(counters->find(" fec 0 "), std::string::npos)
            << "lost frames rebuilt from FEC: " << *counters;
    }
}

TEST_F(VoiceDaemon, AParticipantLeavingIsRemovedOnAll) {
    // Peer 3 leaves after one second of the three, which gives the others time to hear of it
    // before they leave themselves.
    RunPeers("4714", {std::vector<std::string>{}, {}, {}, {"--leave-after", "1"}});
    for (int i = 0; i < 3; ++i) {
        const auto lines = Lines(ReadTextFile(Out(i)));
        const auto removed = std::find(lines.begin(), lines.end(), "removed " + accounts[3]);
        const auto leaving = std::find(lines.begin(), lines.end(), "leaving");
        ASSERT_NE(removed, lines.end()) << "peer " << i << " never heard that 3 left";
        EXPECT_LT(removed - lines.begin(), leaving - lines.begin())
            << "peer " << i << ": told only at its own end";
    }
}

TEST_F(VoiceDaemon, NoChannelTokenForARoomTheCallerIsNotIn) {
    varn::http::HttpClientConfig c;
    c.port = daemon->port("http");
    varn::http::HttpJsonClient backend(c);
    auto login =
        backend.Post("/v1/login", {{"titleId", "VARN"}, {"customId", "outsider"}, {"createAccount", true}});
    ASSERT_TRUE(login);
    const std::string ticket = login.value().body["sessionTicket"];
    // No peers run in this test, and the new account has joined no room, so the channel must be
    // refused.
    auto join = backend.Post("/v1/voice/token", {{"action", "join"}, {"channel", "4711"}},
                             {{"X-Session-Ticket", ticket}});
    ASSERT_TRUE(join);
    EXPECT_EQ(join.value().status, 403) << join.value().body.dump();
    // The same ticket succeeds for the login action, which shows that the 403 above was about the
    // channel and not about the ticket.
    auto own = backend.Post("/v1/voice/token", {{"action", "login"}}, {{"X-Session-Ticket", ticket}});
    ASSERT_TRUE(own);
    EXPECT_EQ(own.value().status, 200);
    // The key stays in the daemon: owner-only, and never in the log.
    const auto key = ReadTextFile(dir.path() / "varnd" / "token.key");
    // Checked first because the log search uses the first 32 of these 33 characters, and a shorter
    // file would weaken it.
    ASSERT_EQ(key.size(), 33u);
    EXPECT_EQ(ReadTextFile(dir.path() / "varnd" / "varnd.log").find(key.substr(0, 32)), std::string::npos);
    // Any single group bit fails this: mode 0640 masked with 0070 leaves 0040, while 0600 leaves
    // nothing.
    EXPECT_EQ(fs::status(dir.path() / "varnd" / "token.key").permissions() & fs::perms::group_all,
              fs::perms::none);
    EXPECT_EQ(fs::status(dir.path() / "varnd" / "token.key").permissions() & fs::perms::others_all,
              fs::perms::none);
}

}  // namespace
