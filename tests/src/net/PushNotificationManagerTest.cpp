// The push manager in the game, through the real push service core in the process (its
// tickets checked by the real backend core): registration after the login and the published
// "PushID", the permission question asked once, invitations turned into the main menu's dialog
// and answered, data that is not an invitation ignored, a closed game shown the invitation at its
// next start, and the desktop's notification service (a private session bus) used while the
// window is minimised or unfocused, with the tray handled when the window comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "engine/core/Log.h"
#include "loopback/InProcessPushService.h"
#include "services/push/PushStore.h"
#include "src/match/VarnGameManager.h"
#include "src/net/services/PushNotificationManager.h"
#include "src/net/services/PushPayload.h"
#include "src/player/GameManager.h"
#include "tests/src/ui/menus/MenuTestDevice.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/SessionBus.h"
#include "tests/support/Waiting.h"

namespace varn::testing {
namespace {

using namespace std::chrono_literals;

// The dialog shows its title in capitals.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The service side that the players of a test share: one backend core and one push service that
// asks that core about tickets. The callback given to the service holds "this", so a PushWorld has
// to stay where it was built. The service is declared last and so destroyed first, while the core
// it asks and the folder with its database still exist.
struct PushWorld {
    BackendCore core;
    TempFolder folder;
    std::unique_ptr<push::InProcessPushService> service;
    PushWorld() {
        // The database lies in this world's own temporary folder, so registrations and waiting
        // invitations of one test cannot turn up in another.
        auto store = push::PushStore::Open((folder.path() / "push.db").string());
        EXPECT_TRUE(store);
        service = std::make_unique<push::InProcessPushService>(
            push::PushConfig{}, std::move(store).value(),
            [this](std::string_view ticket) -> Result<std::string> {
                // The ticket comes from a login at this same core, which turns it back into the
                // account id. A ticket the core doesn't know becomes an error value, so the
                // service can refuse the caller.
                if (auto account = core.service->AccountForTicket(ticket)) return *account;
                return Error{push::PushCode::NotAuthenticated, "the session ticket is not live"};
            },
            [] {
                // Wall-clock milliseconds, not the device's clock: the service runs in real time,
                // which is why tests wait for it with RunReal.
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                    .count();
            });
    }
};

// One device with the game running, its push manager linked to the world's service. Two Players
// built one after the other on the same dataDir stand for one device closed and started again. The
// world must outlive the Player, because the link makes its transports from it.
struct Player {
    Player(PushWorld& world, std::filesystem::path dataDir = {}, std::string busAddress = {},
           bool desktop = true) {
        MenuDeviceOptions options;
        options.dataDir = std::move(dataDir);
        // The link goes into the app's slot through the options, so it is part of the device's
        // set-up and not something a test adds to a running game. World is held by reference, the
        // bus address and the flag by value.
        options.configure = [&world, busAddress, desktop](engine::App& app) {
            PushNotificationManager::Link link;
            link.transports = [&world] { return world.service->CreateTransport(); };
            link.desktopBusAddress = busAddress;
            link.desktop = desktop;
            app.Slot<PushNotificationManager::Link>() = link;
        };
        device = std::make_unique<MenuTestDevice>(&world.core, options);
    }
    MenuTestDevice& d() { return *device; }
    PushNotificationManager& push() {
        // The manager is looked up through With so that, with two players in one process, each
        // gets the one of its own device.
        return *d().With([] { return PushNotificationManager::instance(); });
    }
    // Frames on the device's clock while the push service works in real time.
    bool RunReal(const std::function<bool()>& condition, double seconds = 5) {
        // The deadline is real time, while Step moves the device's frames. The condition is tested
        // before the first frame, so one that already holds returns true without a step; past the
        // deadline the result is false and the caller decides whether that is a failure.
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > until) return false;
            d().Step();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // First launch to the main menu, the permission question answered, the push id known.
    void SignUp(const std::string& name, bool allow = true) {
        // The order matters: the question comes up at the main menu, and SignUp answers it before
        // it waits for the id, so no test starts with this dialog still covering a later one. A
        // failed ASSERT leaves only SignUp, not the calling test.
        d().FirstLaunchToMainMenu(name);
        d().app->SetDebugLogEnabled(true);  // the manager's log lines are what the inviter sees
        ASSERT_TRUE(RunReal([&] { return d().dialogShown(); }, 3)) << "no permission question";
        EXPECT_EQ(d().dialogTitle(), Upper(d().Loc(LKeys::ALLOWNOTIFICATIONS)));
        EXPECT_EQ(d().dialogBody(), d().Loc(LKeys::ALLOWNOTIFICATIONSMESSAGE));
        d().AnswerDialog(allow);
        ASSERT_TRUE(RunReal([&] { return !push().localUserID().empty(); })) << "never registered";
    }
    std::string pushID() { return push().localUserID(); }
    void Invite(const std::string& to, const std::string& name, const std::string& code) {
        // Two texts travel: the sentence a desktop shows, and the data the other game reads.
        // Invite(id, "Ann", "4821") sends "Ann has invited you to a match." with
        // "Invitation@4821@Ann@3@" and the sender's own push id, which gives the answer its way
        // back. The 0 is there only because With hands on a result.
        d().With([&] {
            push().Invite(to, name + " has invited you to a match.",
                          PushPayload::Invitation({code, name, 3, pushID()}));
            return 0;
        });
    }
    std::unique_ptr<MenuTestDevice> device;
};

// The inner block is the first launch; leaving it destroys the device, and the second Player
// starts on the same data folder.
TEST(PushManager, RegistersAfterTheLoginPublishesThePushIDAndAsksForPermissionOnce) {
    PushWorld world;
    TempFolder data;
    std::string id;
    {
        Player ann(world, data.path());
        ann.SignUp("Ann");
        id = ann.pushID();
        EXPECT_EQ(id.size(), 32u);
        // The manager, the service's view and the player's profile must all name the same id,
        // since friends invite by the published one.
        EXPECT_EQ(ann.push().ServicePushID(), id);
        EXPECT_EQ(ann.d().With([] { return PlayerProfile::pushID(); }), id);
        EXPECT_EQ(ann.push().client()->permission(), push::PermissionState::Granted);
        // Public player data: another account reads it, as a friend's panel does.
        const std::string annAccount = ann.d().With([] { return PlayerProfile::backendID(); });
        // The reader is a separate account with its own ticket, so a successful read shows that
        // the entry is visible to others and not just to Ann.
        const std::string reader = world.core.Ticket("reader", true);
        // Gives an empty text while the key is absent, so it can be polled: publishing ends some
        // time after the registration.
        auto publicPushID = [&] {
            const json answer =
                world.core.Call("player-data/get", {{"accountId", annAccount}, {"keys", {"PushID"}}}, reader);
            return answer.contains("data") && answer["data"].contains("PushID")
                       ? answer["data"]["PushID"]["value"].get<std::string>()
                       : std::string();
        };
        ASSERT_TRUE(ann.RunReal([&] { return !publicPushID().empty(); }))
            << "never published where friends read";
        EXPECT_EQ(publicPushID(), id);
    }
    // The next start: the same device and account keep their push id; no second question.
    Player again(world, data.path());
    ASSERT_TRUE(again.d().RunUntil([&] { return again.d().screen() == UIScreens::MainMenuScreen; }, 10));
    ASSERT_TRUE(again.RunReal([&] { return !again.pushID().empty(); }));
    EXPECT_EQ(again.pushID(), id);
    // A second question would need some frames to appear; checking at once could pass too early.
    again.d().Run(1.0);
    EXPECT_FALSE(again.d().dialogShown()) << again.d().dialogTitle();
}

// Each answer gets a new world, data folder and configuration folder, because the offer comes once
// per installation and the first round would otherwise silence the second.
TEST(PushManager, AllowingNotificationsOffersTheClosedGameAgentOnceAndYesInstallsItsAutostart) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        PushWorld world;
        TempFolder data, config;
        const std::filesystem::path agent = config.path() / "varn-notify";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the game looks for it.
        std::ofstream(agent) << "#!/bin/sh\n";
        // XDG_CONFIG_HOME is the base of the desktop's autostart folder. Both variables are set
        // before a Player exists, so the entry lands in the temporary folder and not in the home
        // of whoever runs the test.
        ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
        ScopedEnv program("VARN_NOTIFY_PATH", agent.string());
        const std::filesystem::path entry =
            config.path() / "autostart" / PushNotificationManager::kAgentEntryFileName;
        {
            Player ann(world, data.path());
            ann.SignUp("Ann");
            // SignUp has already answered the permission question with Yes, so the dialog awaited
            // here is the next one.
            ASSERT_TRUE(ann.RunReal([&] { return ann.d().dialogShown(); }, 3)) << "no offer of the agent";
            EXPECT_EQ(ann.d().dialogTitle(), Upper(ann.d().Loc(LKeys::NOTIFYWHENCLOSED)));
            EXPECT_EQ(ann.d().dialogBody(), ann.d().Loc(LKeys::NOTIFYWHENCLOSEDMESSAGE));
            ann.d().AnswerDialog(yes);
            // The file on disk and the manager's own answer must agree: Yes gives both, No leaves
            // neither.
            EXPECT_EQ(std::filesystem::exists(entry), yes);
            EXPECT_EQ(ann.push().agentAutostart(), yes);
        }
        // Asked once: the next start says nothing and keeps the entry as it was.
        Player again(world, data.path());
        ASSERT_TRUE(again.d().RunUntil([&] { return again.d().screen() == UIScreens::MainMenuScreen; }, 10));
        ASSERT_TRUE(again.RunReal([&] { return !again.pushID().empty(); }));
        again.d().Run(1.0);
        EXPECT_FALSE(again.d().dialogShown()) << again.d().dialogTitle();
        EXPECT_EQ(std::filesystem::exists(entry), yes);
    }
}

TEST(PushManager, AnInvitationAtTheMainMenuIsAnsweredByTheDialog) {
    struct Case {
        const char* name;
        bool yes;
        // The line the inviter's manager logs when the answer arrives; it shows that the answer
        // made the whole way back.
        const char* inviterLog;
    };
    for (const Case& c :
         {Case{"yes", true, "Invitation accepted"}, Case{"no", false, "Invitation rejected"}}) {
        SCOPED_TRACE(c.name);
        LogLines log;
        PushWorld world;
        Player ann(world), bob(world);
        ann.SignUp("Ann");
        bob.SignUp("Bob");
        ann.Invite(bob.pushID(), "Ann", "4821");
        ASSERT_TRUE(bob.RunReal([&] { return bob.d().dialogShown(); })) << "no invitation dialog";
        EXPECT_EQ(bob.d().dialogTitle(), "INVITATION");
        EXPECT_EQ(bob.d().dialogBody(), "Ann has invited you to a private game. Do you accept?");
        bob.d().AnswerDialog(c.yes);
        // Only Ann's frames run in this wait, so Bob's answer must be on its way once his dialog
        // is answered.
        ASSERT_TRUE(ann.RunReal([&] { return log.Containing(c.inviterLog) == 1; })) << c.inviterLog << "\n"
                                                                                    << log.All();
        if (c.yes) {
            // Through the private-room set-up, the code filled in and joined.
            EXPECT_EQ(bob.d().With([] { return Game::playMode(); }), PlayModes::OnlinePrivate);
            // Gives null until the match scene has built its manager, so it can be polled. The
            // pointer is fetched anew on each use and not kept across scene changes.
            auto game = [&] {
                return bob.d().With([] {
                    GameManager* gm = GameManager::instance();
                    return gm ? gm->varnGameManager.get() : nullptr;
                });
            };
            ASSERT_TRUE(bob.d().RunUntil([&] { return game() != nullptr; }, 5))
                << "the match scenes never came";
            // Gives the match scene half a second to use the invitation; the flag and the code
            // field are read after that.
            bob.d().Run(0.5);
            EXPECT_EQ(bob.d().With([] { return Game::globals().isInvitationMode; }), false) << "not consumed";
            const std::string code = bob.d().With([&] {
                VarnGameManager* g = game();
                // A missing field yields a text of its own, so the comparison fails readably
                // instead of following a null pointer.
                return g && g->RoomCodeInputField ? g->RoomCodeInputField->text() : std::string("<no field>");
            });
            EXPECT_EQ(code, "4821");
        } else {
            bob.d().Run(0.5);
            EXPECT_EQ(bob.d().screen(), UIScreens::MainMenuScreen);
            EXPECT_FALSE(bob.d().With([] { return Game::globals().isInvitationMode; }));
        }
    }
}

TEST(PushManager, YesWithoutANetworkOnlyShowsTheConnectionToastAndSendsNothing) {
    LogLines log;
    PushWorld world;
    Player ann(world), bob(world);
    ann.SignUp("Ann");
    bob.SignUp("Bob");
    ann.Invite(bob.pushID(), "Ann", "4821");
    ASSERT_TRUE(bob.RunReal([&] { return bob.d().dialogShown(); }));
    // The network goes only after the dialog is up, since the invitation itself had to arrive
    // first.
    bob.d().SetNetwork(false);
    bob.d().AnswerDialog(true);
    const std::string toast = bob.d().With([] {
        Dialog* d = DialogBox::dialog();
        // Without a dialog the text is empty and the comparison below fails.
        return d ? d->toastText().text() : std::string();
    });
    EXPECT_EQ(toast, bob.d().Loc(LKeys::CHECKCONNECTION));
    // The condition is never true, so this runs Ann's frames for the full second and its false
    // result is expected.
    ann.RunReal([] { return false; }, 1.0);  // time for an answer that must not come
    EXPECT_EQ(log.Containing("Invitation accepted"), 0);
    EXPECT_EQ(bob.d().screen(), UIScreens::MainMenuScreen);
    EXPECT_FALSE(bob.d().With([] { return Game::globals().isInvitationMode; }));
}

TEST(PushManager, DataThatIsNoUsableInvitationShowsNothingAndANameWithAtArrivesWhole) {
    PushWorld world;
    Player ann(world), bob(world);
    ann.SignUp("Ann");
    bob.SignUp("Bob");
    const std::string from = ann.pushID();
    // Each text breaks a different rule: an avatar index "x" that is no number, three fields where
    // five are needed, no separator at all, and nothing at all.
    for (const std::string& data :
         {std::string("Invitation@4821@Ann@x@") + from, std::string("Invitation@4821@Ann"),
          std::string("Hello"), std::string("")}) {
        SCOPED_TRACE(data);
        ann.d().With([&] {
            // The visible sentence is a proper invitation each time, so only the data can be the
            // reason that no dialog opens.
            ann.push().Invite(bob.pushID(), "Ann has invited you to a match.", data);
            return 0;
        });
    }
    ann.Invite(bob.pushID(), "A@n%40", "4821");  // the last one: when it shows, the others have come
    ASSERT_TRUE(bob.RunReal([&] { return bob.d().dialogShown(); }));
    // The name holds both the separator and something that looks like an escape. If its "%" were
    // not escaped as well, "A@n%40" would arrive as "A@n@".
    EXPECT_EQ(bob.d().dialogBody(), "A@n%40 has invited you to a private game. Do you accept?");
}

TEST(PushManager, SwitchedOffTheManagerHandlesNothingAndOnAgainItShowsWhatCameMeanwhile) {
    PushWorld world;
    Player ann(world), bob(world);
    ann.SignUp("Ann");
    bob.SignUp("Bob");
    engine::Node& manager = bob.push().node();
    // Only the manager's node is switched off; the push client keeps its connection, and the wait
    // below sees the invitation reach its tray.
    manager.SetActive(false);
    ann.Invite(bob.pushID(), "Ann", "4821");
    ASSERT_TRUE(bob.RunReal([&] { return bob.push().client()->tray().size() == 1; })) << "never arrived";
    // Frames in which a manager that ignored its switch would have opened the dialog.
    bob.d().Run(0.5);
    EXPECT_FALSE(bob.d().dialogShown()) << "handled while switched off";
    manager.SetActive(true);
    ASSERT_TRUE(bob.RunReal([&] { return bob.d().dialogShown(); }));
    EXPECT_EQ(bob.d().dialogBody(), "Ann has invited you to a private game. Do you accept?");
}

TEST(PushManager, AnInvitationToAClosedGameShowsAtItsNextStart) {
    PushWorld world;
    TempFolder bobData;
    Player ann(world);
    ann.SignUp("Ann");
    std::string bobID;
    {
        // Bob must register once before he can be invited; the block then closes his game and only
        // the id and the data folder remain.
        Player bob(world, bobData.path());
        bob.SignUp("Bob");
        bobID = bob.pushID();
    }
    // Nobody is connected under this id now, so the service has to keep the invitation until Bob's
    // next start.
    ann.Invite(bobID, "Ann", "4821");
    Player bob(world, bobData.path());
    ASSERT_TRUE(bob.d().RunUntil([&] { return bob.d().screen() == UIScreens::MainMenuScreen; }, 10));
    ASSERT_TRUE(bob.RunReal([&] { return bob.d().dialogShown(); }));
    EXPECT_EQ(bob.d().dialogBody(), "Ann has invited you to a private game. Do you accept?");
}

// While the window is not looked at, the invitation goes to the desktop; the Join there brings
// the window forward and opens it; a window that comes back by itself takes the rest from the
// tray; without a notification service the tray alone waits for the window.
TEST(PushManager, AwayFromTheWindowTheDesktopShowsTheInvitationAndTheWindowTakesItBack) {
    std::string why;
    // Without a private bus there is nothing to test against, so the test is skipped with the
    // reason Start wrote into "why".
    auto bus = SessionBus::Start(why);
    if (!bus) GTEST_SKIP() << why;
    enum class Away { Minimised, Unfocused };
    struct Case {
        const char* name;
        Away away;
        bool service;    // a notification service on the bus
        bool pressJoin;  // the player presses Join on the desktop, else brings the window back
    };
    for (const Case& c : {Case{"minimised, Join pressed", Away::Minimised, true, true},
                          Case{"unfocused, window back", Away::Unfocused, true, false},
                          Case{"minimised, no service", Away::Minimised, false, false}}) {
        SCOPED_TRACE(c.name);
        // Made before Bob's game, so the service is on the bus when the game starts. In the third
        // case the bus exists but nobody on it answers for notifications, and hasDesktop() must be
        // false.
        auto desktop = c.service ? std::make_unique<FakeNotificationServer>(bus->address) : nullptr;
        PushWorld world;
        // Only Bob gets the bus address, so what the desktop shows can only come from his game.
        Player ann(world), bob(world, {}, bus->address);
        ann.SignUp("Ann");
        bob.SignUp("Bob");
        EXPECT_EQ(bob.push().hasDesktop(), c.service);
        engine::App& app = *bob.d().app;
        // Minimised and unfocused are separate states of the app, and either one alone must send
        // the invitation to the desktop.
        if (c.away == Away::Minimised)
            app.SetInBackground(true);
        else
            app.SetFocused(false);
        // One frame lets the game notice the new state before an invitation can arrive.
        bob.d().Step();
        ann.Invite(bob.pushID(), "Ann", "4821");
        if (c.service) {
            ASSERT_TRUE(bob.RunReal([&] { return desktop->shown().size() == 1; })) << "not on the desktop";
            const auto shown = desktop->shown()[0];
            EXPECT_EQ(shown.body, "Ann has invited you to a match.");
            EXPECT_EQ(shown.summary, app.device().productName());
            // Desktop notifications list actions as pairs of key and label: "default" is the click
            // on the notification itself, "join" the button. Both carry the Join label.
            EXPECT_EQ(shown.actions, (std::vector<std::string>{"default", bob.d().Loc(LKeys::JOIN), "join",
                                                               bob.d().Loc(LKeys::JOIN)}));
            EXPECT_FALSE(bob.d().dialogShown()) << "shown in a window nobody looks at";
            if (c.pressJoin) {
                desktop->Press(shown.id, "join");
                const auto until = std::chrono::steady_clock::now() + 5s;
                // No frames run in this loop, so the request to come forward must not depend on
                // the game's frame loop.
                while (!app.TakeRaiseRequest()) {
                    ASSERT_LT(std::chrono::steady_clock::now(), until)
                        << "the window was not asked to come forward";
                    std::this_thread::sleep_for(2ms);
                }
            }
        } else {
            ASSERT_TRUE(bob.RunReal([&] { return bob.push().client()->tray().size() == 1; }));
        }
        // The window is back (restored by the raise, or by the player).
        app.SetInBackground(false);
        app.SetFocused(true);
        ASSERT_TRUE(bob.RunReal([&] { return bob.d().dialogShown(); })) << "the invitation never showed";
        // The wording differs from the desktop's "to a match": that was the sent sentence, while
        // the dialog builds its own from the data.
        EXPECT_EQ(bob.d().dialogBody(), "Ann has invited you to a private game. Do you accept?");
        EXPECT_TRUE(bob.push().client()->tray().empty());
        // Here nobody touched the notification, so the game has to withdraw it itself once the
        // window has taken the invitation.
        if (c.service && !c.pressJoin) {
            EXPECT_TRUE(bob.RunReal([&] { return desktop->closed().size() == 1; }))
                << "the desktop still shows what the window took";
        }
    }
}

}  // namespace
}  // namespace varn::testing
