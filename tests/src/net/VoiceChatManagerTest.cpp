// The voice chat manager against an in-process voice service: re-initialising on a second Init,
// the local participant reported and its microphone opened, no channel for an empty room name,
// no login without the microphone permission, and a muted participant silenced for real.
#include "src/net/services/VoiceChatManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/app/App.h"
#include "engine/scene/SceneManager.h"
#include "loopback/InProcessVoiceService.h"
#include "services/tokens/AccessTokens.h"
#include "tests/sdk/voice/Tones.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn::testing {
namespace {

// The service is set up with this key and the tests sign their tokens with it, so both sides must
// use the same string.
constexpr char kKey[] = "k3yK3yk3yK3yk3yK3yk3yK3yk3yK3y12";

// Token expiry is given as an absolute time, so this reads the system clock. A steady clock has no
// fixed starting point and could not be used for it.
int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An in-process voice service plus the names its managers report as participants. Hosts made by
// HostFor point back to the fixture, so each test declares it before its managers and it is
// destroyed after them.
struct Fixture {
    Fixture() {
        voice::VoiceConfig config;
        config.tokenKey = kKey;
        // The tests send frames as fast as a loop can run, so the packet limits are set far above
        // anything they reach.
        config.packetsPerSecond = config.packetBurst = 1e9;
        service = std::make_unique<voice::InProcessVoiceService>(config);
    }
    // Builds the hooks a manager needs. User, room and permission are copied into the lambdas,
    // while the transport and participant hooks use the fixture itself.
    VoiceChatManager::Host HostFor(const std::string& user, const std::string& room, bool permission) {
        VoiceChatManager::Host host;
        host.roomName = [room] { return room; };
        host.backendId = [user] { return user; };
        host.hasMicrophonePermission = [permission] { return permission; };
        host.token = [user](const std::string& action, const std::string& channel,
                            VoiceChatManager::TokenDone done) {
            // The token is handed over at once, inside the request, so no wait for it has to be
            // simulated. _tokenExpiration counts seconds and is multiplied by 1000 to match
            // WallMs.
            done(tokens::SignToken(
                {"varn", user, channel, action, WallMs() + VoiceChatManager::_tokenExpiration * 1000, ""},
                kKey));
        };
        host.audio.reset();  // the test feeds and reads the frames itself
        host.transport = [this] { return service->NewTransport(); };
        host.cacheParticipant = [this](const std::string& name, const voice::VoiceParticipant&) {
            cached.push_back(name);
        };
        return host;
    }
    std::unique_ptr<voice::InProcessVoiceService> service;
    std::vector<std::string> cached;
};

TEST(VoiceChatManager, InitTwiceReinitialisesBeforeTheNewLogin) {
    Fixture f;
    VoiceChatManager m;
    m.Init(f.HostFor("AAAA", "4711", true));
    // Two Service passes take the manager through the login and into the channel. The other tests
    // use the same pair for the same reason.
    m.Service();
    m.Service();
    ASSERT_EQ(m.client()->channel(), "4711");
    voice::VoiceClient* first = m.client();
    m.Init(f.HostFor("AAAA", "4712", true));
    m.Service();
    m.Service();
    EXPECT_EQ(m.initialisations(), 2);
    EXPECT_NE(m.client(), nullptr);
    EXPECT_EQ(m.client()->channel(), "4712");
    // Both logins go to the same service, so a first session left open would make this 2.
    EXPECT_EQ(f.service->stats().sessions, 1u) << "the first client logged out before the new login";
    (void)first;
    m.Logout();
    // Logout drops the client altogether, so code that uses client() afterwards has to expect
    // null.
    EXPECT_EQ(m.client(), nullptr);
    EXPECT_EQ(f.service->stats().sessions, 0u);
}

struct Case {
    const char* name;
    std::string room;
    bool permission;
    // The two results are kept apart because an empty room name still logs in and merely joins no
    // channel.
    bool loggedIn, inChannel;
};

TEST(VoiceChatManager, LoginAndChannelTable) {
    const Case cases[] = {
        {"granted with a room", "4711", true, true, true},
        {"an empty room name joins nothing", "", true, true, false},
        {"no permission, no login", "4711", false, false, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        VoiceChatManager m;
        m.Init(f.HostFor("AAAA", c.room, c.permission));
        m.Service();
        m.Service();
        EXPECT_EQ(m.LoginState == voice::VoiceLoginState::LoggedIn, c.loggedIn) << c.name;
        EXPECT_EQ(m.PermissionsDenied, !c.permission) << c.name;
        // Without the permission there may be no client at all, so the pointer is tested before
        // the channel is read.
        EXPECT_EQ(m.client() && !m.client()->channel().empty(), c.inChannel) << c.name;
        EXPECT_EQ(f.service->stats().sessions, c.loggedIn ? 1u : 0u) << c.name;
        if (c.inChannel) {
            EXPECT_EQ(f.cached, std::vector<std::string>{"AAAA"}) << "the local participant is reported";
            ASSERT_NE(m.localParticipant(), nullptr);
            EXPECT_FALSE(m.IsLocalPlayerMuted());
        } else {
            EXPECT_TRUE(f.cached.empty()) << c.name;
        }
    }
}

TEST(VoiceChatManager, LocalParticipantUnmutesTheMicrophoneAndMutingSilencesAPlayer) {
    Fixture f;
    VoiceChatManager listener;
    listener.Init(f.HostFor("AAAA", "4711", true));
    listener.Service();
    listener.Service();
    // The speaker is a plain client without a manager, so the test can hand it microphone frames
    // directly.
    voice::VoiceClient speaker(f.service->NewTransport());
    // A login token leaves the channel empty, while the join token below names the channel and the
    // join action. Both are valid for 90,000 ms, or 90 seconds.
    speaker.Login("BBBB", tokens::SignToken({"varn", "BBBB", "", "login", WallMs() + 90'000, ""}, kKey),
                  [](bool, const std::string&) {});
    speaker.Service();
    speaker.JoinChannel("4711",
                        tokens::SignToken({"varn", "BBBB", "4711", "join", WallMs() + 90'000, ""}, kKey),
                        [](bool, const std::string&) {});
    speaker.Service();
    // The listener needs passes of its own to hear of the participant who has just joined.
    listener.Service();
    listener.Service();
    EXPECT_EQ(f.cached, (std::vector<std::string>{"AAAA", "BBBB"}));
    listener.ToggleMuteLocalPlayer(true);
    EXPECT_TRUE(listener.IsLocalPlayerMuted());
    listener.ToggleMuteLocalPlayer(false);

    const voice::VoiceParticipant* b = listener.client()->FindParticipantByUser("BBBB");
    ASSERT_NE(b, nullptr);
    // One buffer serves both directions: it is filled with the tone and captured by the speaker,
    // then overwritten with what the listener would play.
    std::vector<int16_t> frame(voice::kFrameSamples), heard;
    // Counts on across frames and across both runs, so that the tone continues from one frame to
    // the next instead of starting again each time.
    uint64_t sample = 0;
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            voice::test::FillTone(frame.data(), voice::kFrameSamples, sample, 550);
            speaker.CaptureFrame(frame.data());
            sample += voice::kFrameSamples;
            listener.client()->PlaybackFrame(frame.data());
            heard.insert(heard.end(), frame.begin(), frame.end());
            listener.Service();
            speaker.Service();
        }
    };
    run(100);
    EXPECT_GT(voice::test::ToneAmplitude(heard, 550, 0), voice::test::kPresent);
    listener.ToggleMutePlayer(*b, 1, true);
    EXPECT_TRUE(listener.client()->FindParticipantByUser("BBBB")->mutedHere);
    const std::size_t from = heard.size();
    run(100);
    // Measuring starts ten frames after the mute, since sound already on its way may still be
    // played. The first run left 100 frames in heard, so the measurement begins at frame 110.
    EXPECT_LT(voice::test::ToneAmplitude(heard, 550, from + 10 * voice::kFrameSamples), voice::test::kAbsent);
    listener.Logout();
}

// A machine whose microphone cannot be opened still plays the others through its speakers
// (SDL's dummy driver at the real pace; the microphone asked for does not exist).
TEST(VoiceChatManager, WithoutAMicrophoneTheOthersAreStillHeard) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    Fixture f;
    // The recorder runs on the audio thread. It holds the buffer and the mutex by shared pointer,
    // so both last as long as any copy of it does.
    auto heard = std::make_shared<std::vector<int16_t>>();
    auto heardMutex = std::make_shared<std::mutex>();
    VoiceChatManager::Host host = f.HostFor("AAAA", "4711", true);
    voice::VoiceAudioOptions audio;
    audio.captureDevice = "no such microphone";
    audio.playbackRecorder = [heard, heardMutex](const int16_t* samples, int count) {
        std::lock_guard lock(*heardMutex);
        heard->insert(heard->end(), samples, samples + count);
    };
    host.audio = audio;
    VoiceChatManager listener;
    listener.Init(std::move(host));
    listener.Service();
    listener.Service();
    ASSERT_EQ(listener.client()->channel(), "4711");
    // The missing microphone must not take the speakers down with it: audio counts as open while
    // the microphone does not.
    EXPECT_TRUE(listener.audioOpen());
    EXPECT_FALSE(listener.microphoneOpen());

    voice::VoiceClient speaker(f.service->NewTransport());
    speaker.Login("BBBB", tokens::SignToken({"varn", "BBBB", "", "login", WallMs() + 90'000, ""}, kKey),
                  [](bool, const std::string&) {});
    speaker.Service();
    speaker.JoinChannel("4711",
                        tokens::SignToken({"varn", "BBBB", "4711", "join", WallMs() + 90'000, ""}, kKey),
                        [](bool, const std::string&) {});
    speaker.Service();
    std::vector<int16_t> frame(voice::kFrameSamples);
    const auto start = std::chrono::steady_clock::now();
    // Talks in real time, because the dummy driver plays at the real pace. Each wake-up is
    // reckoned from start, so small delays do not add up: frame 0 ends at 20 ms, frame 1 at 40 ms,
    // and 1500 ms hold about 75 frames.
    for (uint64_t n = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500); ++n) {
        voice::test::FillTone(frame.data(), voice::kFrameSamples, n * voice::kFrameSamples, 550);
        speaker.CaptureFrame(frame.data());
        speaker.Service();
        listener.Service();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(20 * (n + 1)));
    }
    // Logging out comes before the lock below. The recorder takes the same mutex, so holding it
    // here could block an audio thread that the logout may be waiting for.
    listener.Logout();
    EXPECT_FALSE(listener.audioOpen()) << "the speakers close with the logout";
    std::lock_guard lock(*heardMutex);
    // In the blocks that carry sound: the dummy device's thread served late on a loaded machine
    // leaves gaps that say nothing about whether the speakers play the channel.
    const auto tone =
        voice::test::ToneInSoundBlocks(*heard, 550, std::min<std::size_t>(heard->size(), 24000));
    // Ten blocks stand for 0.4 s, so one block is 40 ms. Asking for well under the full talk
    // leaves room for a loaded machine.
    EXPECT_GE(tone.blocks, 10) << "sound for less than 0.4 s of the 1.5 s talk";
    EXPECT_GT(tone.median, voice::test::kPresent);
}

// One manager per App, made on first access, kept across scene loads; another App has its own.
TEST(VoiceChatManager, InstanceIsOnePerAppAndSurvivesSceneLoads) {
    auto clock = std::make_shared<varn::SimulatedClock>();
    GameTestDevice a(clock), b(clock);
    a.Boot();
    b.Boot();
    VoiceChatManager* first = nullptr;
    {
        engine::ScopedCurrentApp current(a.app);
        // instance(app) only looks the manager up and may give null, while Instance() makes it for
        // the current app on first use.
        EXPECT_EQ(VoiceChatManager::instance(a.app), nullptr) << "nothing made before the first access";
        first = &VoiceChatManager::Instance();
        EXPECT_EQ(&VoiceChatManager::Instance(), first);
    }
    a.app.scenes().LoadScene("GameScene");
    // The steps let the scene change go through before the manager is looked up again.
    a.Step();
    a.Step();
    EXPECT_EQ(VoiceChatManager::instance(a.app), first) << "a scene load keeps it";
    // The first scope has ended, so Instance() now works for the second app and must make a
    // manager of its own.
    engine::ScopedCurrentApp current(b.app);
    EXPECT_NE(&VoiceChatManager::Instance(), first);
}

}  // namespace
}  // namespace varn::testing
