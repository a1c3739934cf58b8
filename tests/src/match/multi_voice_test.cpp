// Voice chat in the match across devices: three people log in to the real backend core, are asked
// about the microphone before the room is sought (never once the round runs), meet in a private
// room and, when the match starts, join its voice channel through an in-process voice service
// with tokens the backend signs. Each talks in a tone of its own and hears the others; the
// microphone and the mute buttons on the tiles really silence; the talker's tile lights up; a
// lost link logs out and the rejoin joins again; leaving logs out. Offline play never starts it.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "engine/platform/SettingsStore.h"
#include "engine/ui/Image.h"
#include "loopback/InProcessBackendTransport.h"
#include "loopback/InProcessVoiceService.h"
#include "src/backend/BackendManager.h"
#include "src/match/MatchTexts.h"
#include "src/net/services/VoiceChatManager.h"
#include "src/player/Notices.h"
#include "src/player/PlayerPreference.h"
#include "src/ui/framework/Dialog.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "tests/sdk/voice/Tones.h"
#include "tests/src/backend/BackendTestSupport.h"
#include "tests/src/match/multi_harness.h"

namespace varn::testing {
namespace {

using namespace multi;
using voice::test::kAbsent;
using voice::test::kPresent;
using voice::test::ToneAmplitude;

constexpr char kVoiceKey[] = "Vk3yVk3yVk3yVk3yVk3yVk3yVk3yVk12";
constexpr double kTones[] = {440, 550, 660};

int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

voice::VoiceConfig VoiceServiceConfig() {
    voice::VoiceConfig config;
    config.tokenKey = kVoiceKey;
    // The match runs on a simulated clock, many times faster than the relay's real-time limit.
    config.packetsPerSecond = config.packetBurst = 1e9;
    return config;
}

// One device's person: answers the voice question (recording the match phase it opened in)
// and talks in its tone while `talking`, recording what its speakers play.
struct Person {
    Device* device = nullptr;
    double tone = 0;
    bool talking = false;
    // Its answers to the dialogs about voice chat in turn: 'y' Yes, 'n' No, 'b' the back key;
    // Yes once they run out.
    std::string answers;
    std::vector<MatchPhase> questionPhases;  // the phase each "Voice Chat" question opened in
    std::vector<int16_t> heard;
    uint64_t sample = 0;
    double questionSince = -1;
    engine::Subscription alerts;
};

class VoiceTable : public ::testing::Test {
  protected:
    VoiceTable()
        : backend(Seed(), kTitleId,
                  [this](backend::BackendServiceConfig& config) {
                      config.clock = [] { return WallMs(); };
                      config.tokenKey = kVoiceKey;
                      config.isRoomMember = [this](const std::string& account, const std::string& room) {
                          return table.service.HasActiveMember(room, account);
                      };
                  }),
          voiceService(VoiceServiceConfig()) {}

    Device& AddPerson(PlayModes mode, const std::string& name, int index) {
        Person& person = people[static_cast<std::size_t>(index)];
        person.tone = kTones[index];
        Device& d = table.Add(mode, name, [this, &person, &name](Device& dev) {
            dev.app().device().SetReachabilityOverride(
                engine::NetworkReachability::ReachableViaLocalAreaNetwork);
            BackendManager::UseTransport(
                dev.app(), std::make_unique<backend::InProcessBackendTransport>(*backend.service));
            // The test feeds the microphones and reads the speakers itself.
            dev.app().Slot<VoiceChatManager::Link>() = {&voiceService, std::nullopt};
            person.device = &dev;
            bool in = false;
            dev.Call([&] {
                PlayerPreference::SetupGamePreferenceOnFirstLaunch();
                BackendManager::instance()->Login(LoginType::Guest);
                person.alerts = Notices::onAlertEvent().Subscribe([&person](const AlertNotice& alert) {
                    if (alert.title == match_texts::kVoiceChatTitle)
                        person.questionPhases.push_back(person.device->game ? person.device->gm().Match.Phase
                                                                            : MatchPhase::Setup);
                });
            });
            // Logged in before the match scene, as the splash does.
            for (int frame = 0; frame < 600 && !in; ++frame) {
                dev.device.Step();
                dev.Call([&] { in = BackendManager::instance()->loggedInToCurrentSession(); });
            }
            EXPECT_TRUE(in) << name << " did not log in";
        });
        d.autoplay = false;
        d.everyFrame = [this, &person](double now) { Act(person, now); };
        return d;
    }

    void Act(Person& p, double now) {
        Device& d = *p.device;
        Dialog* dialog = nullptr;
        d.Call([&] { dialog = DialogBox::dialog(); });
        if (dialog && dialog->node().activeInHierarchy() &&
            (dialog->body().text() == match_texts::kVoiceChatQuestion ||
             dialog->body().text() == match_texts::kVoiceChatAskAgain)) {
            if (p.questionSince < 0) p.questionSince = now;
            if (now - p.questionSince > 0.8) {  // the buttons have grown in
                const char answer = p.answers.empty() ? 'y' : p.answers.front();
                if (!p.answers.empty()) p.answers.erase(0, 1);
                if (answer == 'b')
                    d.Call([&] { d.app().input().BackKey(); });
                else
                    d.Tap(&(answer == 'y' ? dialog->yesButton() : dialog->noButton()).node());
                p.questionSince = -1;
            }
        }
        VoiceChatManager* voice = VoiceChatManager::instance(d.app());
        voice::VoiceClient* client = voice ? voice->client() : nullptr;
        if (!client || client->channel().empty()) return;
        std::vector<int16_t> frame(voice::kFrameSamples, 0);
        if (p.talking) voice::test::FillTone(frame.data(), voice::kFrameSamples, p.sample, p.tone);
        p.sample += voice::kFrameSamples;
        client->CaptureFrame(frame.data());
        client->PlaybackFrame(frame.data());
        p.heard.insert(p.heard.end(), frame.begin(), frame.end());
    }

    // Three people seated in a private room, the match on.
    void SeatThree() {
        const char* names[] = {"Ann", "Ben", "Cat"};
        for (int i = 0; i < 3; ++i) AddPerson(PlayModes::OnlinePrivate, names[i], i);
        table.SeatPrivateRoom(3);
        ASSERT_TRUE(table.RunUntil([&] { return table.AllOnGameScreen(); }, 20));
    }

    VoiceChatManager* Voice(int i) { return VoiceChatManager::instance(at(i).app()); }
    Device& at(int i) { return *people[static_cast<std::size_t>(i)].device; }
    Person& person(int i) { return people[static_cast<std::size_t>(i)]; }
    bool InChannel(int i) {
        VoiceChatManager* v = Voice(i);
        return v && v->client() && v->client()->channel() == at(i).gm().RoomCode &&
               v->client()->participants().size() == 3;
    }
    // How loudly `listener` heard each person's tone over the last `seconds` of talk.
    std::vector<double> Hears(int listener, double seconds) {
        Person& p = person(listener);
        const std::size_t from = p.heard.size();
        table.RunFor(seconds);
        std::vector<double> out;
        // The jitter buffer's first frames are left out.
        for (double tone : kTones)
            out.push_back(ToneAmplitude(p.heard, tone, from + 10 * voice::kFrameSamples));
        return out;
    }

    BackendCore backend;
    MatchTable table{83};
    voice::InProcessVoiceService voiceService;
    Person people[3];
};

TEST_F(VoiceTable, TheQuestionComesBeforeTheRoomAndVoiceStartsWithTheMatch) {
    SeatThree();
    ASSERT_TRUE(table.RunUntil([&] { return InChannel(0) && InChannel(1) && InChannel(2); }, 5));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(person(i).questionPhases.size(), 1u) << "asked once";
        for (MatchPhase phase : person(i).questionPhases) EXPECT_NE(phase, MatchPhase::Playing);
        VarnGameManager& g = at(i).gm();
        EXPECT_TRUE(g.VoiceChatWasSetup);
        for (int seat = 0; seat < 3; ++seat) {
            const PlayerDetails& player = g.Players[static_cast<std::size_t>(seat)];
            ASSERT_TRUE(player.VoiceParticipant.has_value()) << "seat " << seat << " is in the channel";
            const voice::VoiceParticipant* p = Voice(i)->client()->FindParticipantByUser(player.BackendID);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(*player.VoiceParticipant, std::to_string(p->id)) << "tied to the seat by backend id";
            EXPECT_TRUE(at(i).Shown(g.TileForSeat(seat)->MicObject));
        }
        EXPECT_FALSE(Voice(i)->IsLocalPlayerMuted());
        // Remembered: the next match scene asks nothing.
        EXPECT_EQ(at(i).app().settings().GetString(match_texts::kMicPermissionGranted), "True");
    }
}

TEST_F(VoiceTable, EachHearsTheOthersAndTheMuteButtonsReallySilence) {
    SeatThree();
    ASSERT_TRUE(table.RunUntil([&] { return InChannel(0) && InChannel(1) && InChannel(2); }, 5));
    for (Person& p : people) p.talking = true;
    table.RunFor(0.5);
    for (int listener = 0; listener < 3; ++listener) {
        const auto heard = Hears(listener, 1.5);
        for (int speaker = 0; speaker < 3; ++speaker) {
            if (speaker == listener)
                EXPECT_LT(heard[static_cast<std::size_t>(speaker)], kAbsent) << listener << " hears itself";
            else
                EXPECT_GT(heard[static_cast<std::size_t>(speaker)], kPresent)
                    << listener << " misses " << speaker;
        }
    }
    // The talker's tile lights up on the others' tables, and their own.
    VarnGameManager& ann = at(0).gm();
    EXPECT_TRUE(at(0).Shown(ann.TileForSeat(at(1).gm().MyLocalTurn)->SpeakingIndicator));
    EXPECT_TRUE(at(0).Shown(ann.Host->SpeakingIndicator));

    // Ann mutes Ben on her tile: only Ann stops hearing him.
    const int benSeat = at(1).gm().MyLocalTurn;
    ASSERT_TRUE(at(0).Tap(ann.TileForSeat(benSeat)->MicObject));
    EXPECT_EQ(ann.TileForSeat(benSeat)->MicImage->sprite(), ann.MicOffSprite);
    table.RunFor(0.3);
    auto annHears = Hears(0, 1.5);
    EXPECT_LT(annHears[1], kAbsent);
    EXPECT_GT(annHears[2], kPresent);
    EXPECT_FALSE(at(0).Shown(ann.TileForSeat(benSeat)->SpeakingIndicator));
    EXPECT_GT(Hears(2, 1.0)[1], kPresent) << "Cat still hears Ben";

    // Cat mutes her own microphone on her own tile: nobody hears her.
    VarnGameManager& cat = at(2).gm();
    ASSERT_TRUE(at(2).Tap(cat.Host->MicObject));
    EXPECT_TRUE(Voice(2)->IsLocalPlayerMuted());
    EXPECT_EQ(cat.Host->MicImage->sprite(), cat.MicOffSprite);
    table.RunFor(0.3);
    EXPECT_LT(Hears(0, 1.0)[2], kAbsent);
    EXPECT_LT(Hears(1, 1.0)[2], kAbsent);
    const uint64_t sent = Voice(2)->client()->counters().framesSent;
    table.RunFor(0.5);
    EXPECT_EQ(Voice(2)->client()->counters().framesSent, sent) << "a muted microphone sends nothing";

    // Unmuted again, she is heard again.
    ASSERT_TRUE(at(2).Tap(cat.Host->MicObject));
    table.RunFor(0.3);
    EXPECT_GT(Hears(1, 1.0)[2], kPresent);
}

TEST_F(VoiceTable, ALostLinkLogsOutAndTheRejoinJoinsTheChannelAgain) {
    SeatThree();
    ASSERT_TRUE(table.RunUntil([&] { return InChannel(0) && InChannel(1) && InChannel(2); }, 5));
    const int benSeat = at(1).gm().MyLocalTurn;
    at(1).LoseConnection();
    table.RunFor(0.5);
    EXPECT_EQ(Voice(1)->client(), nullptr) << "logged out with the link";
    EXPECT_FALSE(at(1).gm().Players[static_cast<std::size_t>(benSeat)].VoiceParticipant.has_value());
    ASSERT_TRUE(table.RunUntil([&] { return Voice(0)->client()->participants().size() == 2; }, 5))
        << "the others see him leave the channel";
    EXPECT_FALSE(at(0).Shown(at(0).gm().TileForSeat(benSeat)->MicObject));

    const int before = Voice(1)->initialisations();
    at(1).NetworkBack();
    ASSERT_TRUE(table.RunUntil([&] { return !at(1).Shown(at(1).gm().ReconnectingScreen); }, 15));
    ASSERT_TRUE(table.RunUntil([&] { return InChannel(1) && InChannel(0); }, 5));
    EXPECT_EQ(Voice(1)->initialisations(), before + 1) << "Init again after the rejoin";
    EXPECT_TRUE(at(0).gm().Players[static_cast<std::size_t>(benSeat)].VoiceParticipant.has_value());
    EXPECT_TRUE(at(0).Shown(at(0).gm().TileForSeat(benSeat)->MicObject));

    // Leaving the match logs out too.
    at(1).Call([&] { at(1).net->Disconnect(); });
    EXPECT_EQ(Voice(1)->client(), nullptr);
    ASSERT_TRUE(table.RunUntil([&] { return Voice(0)->client()->participants().size() == 2; }, 5));
}

// A player who said "not now" talks to nobody, is never asked while the round runs (not even
// when the game is told to ask), and the others talk without them.
TEST_F(VoiceTable, NotNowKeepsThatPlayerOutAndNothingAsksDuringTheRound) {
    person(0).answers = "ny";
    SeatThree();
    auto twoInChannel = [&](int i) {
        VoiceChatManager* v = Voice(i);
        return v && v->client() && v->client()->participants().size() == 2;
    };
    ASSERT_TRUE(table.RunUntil([&] { return twoInChannel(1) && twoInChannel(2); }, 5));
    EXPECT_TRUE(Voice(0) == nullptr || Voice(0)->client() == nullptr);
    const int annSeat = at(0).gm().MyLocalTurn;
    EXPECT_FALSE(at(1).gm().Players[static_cast<std::size_t>(annSeat)].VoiceParticipant.has_value());
    EXPECT_FALSE(at(1).Shown(at(1).gm().TileForSeat(annSeat)->MicObject));

    const std::size_t asked = person(0).questionPhases.size();
    at(0).Call([&] { at(0).gm().OnRequestAudioPermission(); });
    table.RunFor(1);
    EXPECT_EQ(person(0).questionPhases.size(), asked) << "no question over the running round";
}

// Nobody hears a player whose game went to the background; a microphone muted by the player
// stays muted when the game comes back.
TEST_F(VoiceTable, TheBackgroundMutesTheMicrophoneUntilTheGameIsBack) {
    SeatThree();
    ASSERT_TRUE(table.RunUntil([&] { return InChannel(0) && InChannel(1) && InChannel(2); }, 5));
    at(0).Background(true);
    EXPECT_TRUE(Voice(0)->IsLocalPlayerMuted());
    at(0).Background(false);
    EXPECT_FALSE(Voice(0)->IsLocalPlayerMuted());

    ASSERT_TRUE(at(0).Tap(at(0).gm().Host->MicObject));
    at(0).Background(true);
    at(0).Background(false);
    EXPECT_TRUE(Voice(0)->IsLocalPlayerMuted()) << "the player's own mute is kept";
}

// Each way of answering, what is kept, and whether the next match scene asks again.
TEST_F(VoiceTable, TheAnswerIsKeptAndDecidesWhetherTheNextMatchAsks) {
    struct Case {
        const char* name;
        const char* answers;
        int questions;  // dialogs about voice chat in the first match scene
        const char* granted;
        const char* denied;
        bool askedAgain;
    };
    const Case cases[] = {
        {"yes", "y", 1, "True", "", false},
        {"no, ask again", "ny", 2, "", "", true},
        {"no, never", "nn", 2, "", "True", false},
        {"the back key", "b", 1, "", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatchTable own{97};
        Person p;
        p.answers = c.answers;
        Device& d = own.Add(PlayModes::OnlinePrivate, "Ann", [&](Device& dev) {
            p.device = &dev;
            dev.app().device().SetReachabilityOverride(
                engine::NetworkReachability::ReachableViaLocalAreaNetwork);
            BackendManager::UseTransport(
                dev.app(), std::make_unique<backend::InProcessBackendTransport>(*backend.service));
            bool in = false;
            dev.Call([&] {
                PlayerPreference::SetupGamePreferenceOnFirstLaunch();
                BackendManager::instance()->Login(LoginType::Guest);
                p.alerts = Notices::onAlertEvent().Subscribe([&p](const AlertNotice& alert) {
                    if (alert.title == match_texts::kVoiceChatTitle)
                        p.questionPhases.push_back(MatchPhase::Setup);
                });
            });
            for (int frame = 0; frame < 600 && !in; ++frame) {
                dev.device.Step();
                dev.Call([&] { in = BackendManager::instance()->loggedInToCurrentSession(); });
            }
        });
        d.autoplay = false;
        d.everyFrame = [this, &p](double now) { Act(p, now); };
        auto createRoom = [&] {
            d.Tap(d.gm().CreateOrJoinScreen->Find("CreateButton"));
            d.Tap(d.gm().SetupScreen->Find("PlayButton"));
        };
        createRoom();
        ASSERT_TRUE(own.RunUntil([&] { return d.rooms->inRoom(); }, 10))
            << "the room is sought after the answer";
        own.RunFor(1);
        EXPECT_EQ(p.questionPhases.size(), static_cast<std::size_t>(c.questions));
        EXPECT_EQ(d.app().settings().GetString(match_texts::kMicPermissionGranted), c.granted);
        EXPECT_EQ(d.app().settings().GetString(match_texts::kMicPermissionDenied), c.denied);

        // The next match scene on the same device.
        d.Call([&] { d.net->Disconnect(); });
        d.app().scenes().LoadScene("GameScene");
        d.app().scenes().LoadScene("GameSceneHUD", engine::LoadMode::Additive);
        own.RunFor(0.2);
        d.game = nullptr;
        d.net = nullptr;
        for (engine::Scene* scene : d.app().scenes().scenes()) {
            if (!d.game) d.game = scene->root().GetComponentInChildren<VarnGameManager>(true);
            if (!d.net) d.net = scene->root().GetComponentInChildren<VarnNetworkManager>(true);
        }
        ASSERT_NE(d.game, nullptr);
        const std::size_t before = p.questionPhases.size();
        p.answers = "y";
        createRoom();
        own.RunFor(2);
        EXPECT_EQ(p.questionPhases.size() > before, c.askedAgain);
    }
}

TEST_F(VoiceTable, OfflinePlayNeverStartsVoice) {
    Device& offline = AddPerson(PlayModes::Offline, "Ann", 0);
    offline.Tap(offline.gm().SetupScreen->Find("PlayButton"));
    ASSERT_TRUE(table.RunUntil([&] { return offline.Shown(offline.gm().GameScreen); }, 10));
    table.RunFor(1);
    EXPECT_TRUE(person(0).questionPhases.empty());
    EXPECT_EQ(VoiceChatManager::instance(offline.app()), nullptr);
    EXPECT_EQ(voiceService.stats().sessions, 0u);
}

TEST_F(VoiceTable, AnOnlineRoomFilledWithComputerPlayersStartsNoVoice) {
    Device& d = AddPerson(PlayModes::OnlineRandom, "Ann", 0);
    ASSERT_TRUE(table.RunUntil([&] { return d.Shown(d.gm().GameScreen); }, 30));
    table.RunFor(1);
    EXPECT_EQ(person(0).questionPhases.size(), 1u) << "asked before the room was sought";
    EXPECT_EQ(voiceService.stats().sessions, 0u) << "nobody to talk to";
    EXPECT_FALSE(d.gm().VoiceChatWasSetup);
}

}  // namespace
}  // namespace varn::testing
