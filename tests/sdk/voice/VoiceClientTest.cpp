// Four voice clients in one channel of an in-process voice service, each microphone fed its own
// tone, frame by frame: what every listener's speakers get, with local mutes, a muted
// microphone and a participant leaving. The real encoder, relay, jitter buffers and decoders run.
#include "sdk/voice/VoiceClient.h"

#include <gtest/gtest.h>

#include <memory>

#include "loopback/InProcessVoiceService.h"
#include "services/tokens/AccessTokens.h"
#include "tests/sdk/voice/Tones.h"

namespace varn::voice {
namespace {

using test::kAbsent;
using test::kPresent;
using test::ToneAmplitude;

constexpr char kKey[] = "k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y12";
// Speaker i is always fed kTones[i], so a frequency found in a recording names who was heard. The
// tones lie 110 Hz apart, far more than the roughly 0.5 Hz that the detector resolves over a
// two-second recording.
constexpr double kTones[4] = {440, 550, 660, 770};

int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An empty channel gives a login token, any other a join token for that channel. The time in it is
// 90 seconds after this call.
std::string Token(const std::string& user, const std::string& channel) {
    return tokens::SignToken(
        {"varn", user, channel, channel.empty() ? "login" : "join", WallMs() + 90'000, ""}, kKey);
}

class FourInAChannel : public ::testing::Test {
  protected:
    void SetUp() override {
        VoiceConfig config;
        config.tokenKey = kKey;
        // Frames are fed faster than real time here: no rate limit on the service's clock.
        config.packetsPerSecond = config.packetBurst = 1e9;
        service = std::make_unique<InProcessVoiceService>(config);
        for (int i = 0; i < 4; ++i) {
            // The callbacks below keep this reference. The array is a fixture member, so its
            // elements stay in place as long as the clients do.
            auto& p = players[i];
            p.user = "00000000000000A" + std::to_string(i);
            p.client = std::make_unique<VoiceClient>(service->NewTransport());
            p.client->onParticipantAdded = [&p](const VoiceParticipant& v) { p.added.push_back(v.user); };
            p.client->onParticipantRemoved = [&p](const VoiceParticipant& v) { p.removed.push_back(v.user); };
            p.client->onSpeechDetected = [&p](const VoiceParticipant& v) {
                // Speakers are collected and never taken out, so the set holds everyone who spoke
                // at any time, each once.
                if (v.speaking) p.speaking.insert(v.user);
            };
            bool ok = false;
            p.client->Login(p.user, Token(p.user, ""), [&](bool success, const std::string& e) {
                ok = success;
                EXPECT_TRUE(success) << e;
            });
            // The login callback has run by the time this returns, which the assertion on the
            // local `ok` relies on.
            p.client->Service();
            ASSERT_TRUE(ok);
            p.client->JoinChannel("4711", Token(p.user, "4711"),
                                  [&](bool success, const std::string& e) { EXPECT_TRUE(success) << e; });
            p.client->Service();
            ASSERT_EQ(p.client->channel(), "4711");
        }
        // The players joined one after another, so the earlier ones still have to take in the
        // later joins before a test counts participants.
        for (auto& p : players) p.client->Service();
    }

    // `frames` of 20 ms: every microphone captures its tone, every speaker plays one frame.
    void Run(int frames) {
        std::vector<int16_t> frame(kFrameSamples);
        for (int f = 0; f < frames; ++f) {
            for (int i = 0; i < 4; ++i) {
                // Starting at the running sample index keeps the phase continuous from frame to
                // frame. 440 Hz makes 8.8 cycles in 20 ms, so restarting at zero would put a jump
                // into every frame.
                test::FillTone(frame.data(), kFrameSamples, sample, kTones[i]);
                players[i].client->CaptureFrame(frame.data());
            }
            sample += kFrameSamples;
            // Playback starts after all four captures, so a listener's place in the array does not
            // decide which voices were captured before it plays.
            for (auto& p : players) {
                p.client->PlaybackFrame(frame.data());
                p.heard.insert(p.heard.end(), frame.begin(), frame.end());
                p.client->Service();
            }
        }
    }
    // The listener must already know the speaker, since the lookup result is dereferenced
    // unchecked.
    uint32_t IdOf(int listener, int speaker) {
        return players[listener].client->FindParticipantByUser(players[speaker].user)->id;
    }
    // `expected` is indexed by speaker and includes the listener itself. The amplitude is averaged
    // from `from` to the end, so gaps dilute it: a tone of 6000 present in a fifth of the samples
    // measures about 1200. Values between kAbsent and kPresent fail either way.
    void ExpectHeard(int listener, std::vector<bool> expected, std::size_t from) {
        for (int s = 0; s < 4; ++s) {
            const double a = ToneAmplitude(players[listener].heard, kTones[s], from);
            if (expected[s])
                EXPECT_GT(a, kPresent) << "listener " << listener << " misses " << kTones[s] << " Hz";
            else
                EXPECT_LT(a, kAbsent) << "listener " << listener << " hears " << kTones[s] << " Hz";
        }
    }

    struct Player {
        std::string user;
        std::unique_ptr<VoiceClient> client;
        // Everything played since the start, so its size before a Run marks where that Run's sound
        // begins.
        std::vector<int16_t> heard;
        std::vector<std::string> added, removed;
        std::set<std::string> speaking;
    };
    // Declared before the players, so it is destroyed after the clients whose transports it made.
    std::unique_ptr<InProcessVoiceService> service;
    Player players[4];
    uint64_t sample = 0;
};

TEST_F(FourInAChannel, EachHearsTheOtherThreeAndNotItself) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(players[i].client->participants().size(), 4u);
        EXPECT_EQ(players[i].added.size(), 4u) << "the local participant is reported like the others";
        EXPECT_TRUE(players[i].client->FindParticipantByUser(players[i].user)->isLocal);
    }
    Run(100);
    for (int i = 0; i < 4; ++i) {
        std::vector<bool> expected(4, true);
        expected[i] = false;
        ExpectHeard(i, expected, 0);
        EXPECT_EQ(players[i].speaking.size(), 4u) << "three speakers and itself detected";
    }
}

TEST_F(FourInAChannel, AMuteHereRemovesOneToneForOneListenerAndAMutedMicrophoneForAll) {
    players[0].client->SetParticipantMuted(IdOf(0, 1), true);
    players[3].client->SetInputMuted(true);
    // Lets the muted microphone's state reach the other clients before the next line reads it.
    for (auto& p : players) p.client->Service();
    EXPECT_TRUE(players[1].client->FindParticipantByUser(players[3].user)->micMuted);
    Run(100);
    ExpectHeard(0, {false, false, true, false}, 0);
    ExpectHeard(1, {true, false, true, false}, 0);
    ExpectHeard(2, {true, true, false, false}, 0);
    ExpectHeard(3, {true, true, true, false}, 0);
    // Three open microphones, three receivers each and 100 frames make 900. Player 0's local mute
    // does not lower the count, so that voice is still forwarded and dropped at the listener.
    EXPECT_EQ(service->stats().forwarded, 3u * 3 * 100) << "a muted microphone sends nothing";

    // Unmuted again, both come back.
    players[0].client->SetParticipantMuted(IdOf(0, 1), false);
    players[3].client->SetInputMuted(false);
    // Skips the first 10 frames (200 ms) after unmuting and measures the remaining 50.
    const std::size_t from = players[0].heard.size() + 10 * kFrameSamples;
    Run(60);
    ExpectHeard(0, {false, true, true, true}, from);
}

TEST_F(FourInAChannel, ALeavingParticipantIsRemovedOnAllAndFallsSilent) {
    Run(20);
    players[2].client->Logout();
    for (auto& p : players) p.client->Service();
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(players[i].removed, std::vector<std::string>{players[2].user});
        EXPECT_EQ(players[i].client->participants().size(), 3u);
    }
    EXPECT_EQ(players[2].removed.size(), 4u) << "a logout reports its channel emptied";
    EXPECT_EQ(players[2].client->loginState(), VoiceLoginState::LoggedOut);
    // Leaves out 100 ms in which sound from before the logout may still play. Run keeps feeding
    // player 2's microphone, so the silence comes from the logout.
    const std::size_t from = players[0].heard.size() + 5 * kFrameSamples;
    Run(50);
    ExpectHeard(0, {false, true, false, true}, from);
}

TEST(VoiceClient, SilenceSendsNothing) {
    VoiceConfig config;
    config.tokenKey = kKey;
    InProcessVoiceService service(config);
    VoiceClient a(service.NewTransport()), b(service.NewTransport());
    for (auto* c : {&a, &b}) {
        const std::string user = c == &a ? "A" : "B";
        c->Login(user, Token(user, ""), nullptr);
        c->Service();
        c->JoinChannel("1", Token(user, "1"), nullptr);
        c->Service();
    }
    std::vector<int16_t> frame(kFrameSamples, 0);
    for (int i = 0; i < 50; ++i) a.CaptureFrame(frame.data());
    EXPECT_EQ(a.counters().framesSent, 0u);
    test::FillTone(frame.data(), kFrameSamples, 0, 440);
    a.CaptureFrame(frame.data());
    std::fill(frame.begin(), frame.end(), 0);
    for (int i = 0; i < 50; ++i) a.CaptureFrame(frame.data());
    // Of the 50 silent frames after the tone 16 are sent and 34 are not.
    EXPECT_EQ(a.counters().framesSent, 1u + 15 + 1) << "the speech, its hangover and the closing frame";
}

}  // namespace
}  // namespace varn::voice
