// The whole game as a new player meets it, acting only by taps and typed text: the boot scene on
// a fresh data folder, the splash, the language, the guest login (name, avatar, submit) against
// the real varnd on loopback, the main menu, an offline match played to its result screen
// (answers from the hand, the Czar's question and verdict), back to the main menu; then a second
// run on the same data folder that goes straight to the main menu. At each main screen the App
// is drawn offscreen at 540 x 960 into test-artifacts/screens/, the picture must show something,
// and the widgets a player needs there must be on the screen and active. And two players on one
// machine, each with a data folder of its own, meet in a private room through the one daemon.
//
// The game runs on a simulated clock; only the backend's HTTP answers take real time, so frames
// wait a little for them while a request is in flight.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "apps/varn-bot/BotOptions.h"
#include "apps/varn-bot/BotPlayer.h"
#include "apps/varn-bot/MatchMoves.h"
#include "base/SimulatedClock.h"
#include "engine/app/App.h"
#include "engine/app/Input.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/platform/DeviceServices.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "sdk/backend/BackendTypes.h"
#include "sdk/chat/ChatClient.h"
#include "sdk/http/HttpJsonClient.h"
#include "src/backend/BackendManager.h"
#include "src/match/AnswersHandler.h"
#include "src/match/MatchTexts.h"
#include "src/match/UIChatPanel.h"
#include "src/match/UIChatPreset.h"
#include "src/match/VarnGameManager.h"
#include "src/net/services/PushNotificationManager.h"
#include "src/net/services/PushPayload.h"
#include "src/net/services/RoomServiceChat.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/net/services/VoiceChatManager.h"
#include "src/player/Game.h"
#include "src/player/PlayerProfile.h"
#include "src/retention/AdsManager.h"
#include "src/retention/FortuneWheelManager.h"
#include "src/ui/framework/Dialog.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "src/ui/menus/IntroScreenUIController.h"
#include "src/util/ExtensionUtils.h"
#include "src/util/ServiceAddress.h"
#include "tests/apps/support/ScreenShotCheck.h"
#include "tests/sdk/voice/Tones.h"
#include "tests/support/VarndProcess.h"
#include "tests/support/Waiting.h"

namespace varn::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kFrame = 1.0 / 60.0;
constexpr int kStartingCoins = 1234;  // not the daemon's default, so the label shows the backend's
constexpr const char* kPlayerName = "Robin";
constexpr const char* kEnglish = "Canvas/LoginScreen/SelectLangButtons/English";
constexpr const char* kNameInput = "Canvas/GuestLoginWindow/Panel/NameInput";
constexpr const char* kAvatars = "Canvas/GuestLoginWindow/Panel/AvatarStrip/Content";
constexpr const char* kSubmit = "Canvas/GuestLoginWindow/Panel/SubmitButton";
constexpr const char* kNameLabel = "Canvas/MainMenuScreen/TopBar/ProfileButton/NameLabel";
constexpr const char* kPicture = "Canvas/MainMenuScreen/TopBar/ProfileButton/Picture";
constexpr const char* kCoinsLabel = "Canvas/MainMenuScreen/TopBar/Coins/CoinsLabel";
constexpr const char* kSinglePlayer = "Canvas/MainMenuScreen/PlayOfflineButton";
constexpr const char* kSetupPlay = "Canvas/SetupScreen/PlayButton";
constexpr const char* kContinue = "Canvas/ResultScreen/ContinueButton";
constexpr const char* kAdPicture = "AdsManager/AdOverlay/Ads/Player/Picture";
constexpr const char* kAdCountdown = "AdsManager/AdOverlay/Ads/Player/Countdown";
constexpr const char* kAdClose = "AdsManager/AdOverlay/Ads/Player/SkipButton";

// The real services daemon on free loopback ports, in its own folder; stopped at the end.
std::unique_ptr<VarndProcess> StartDaemon(const fs::path& folder) {
    return std::make_unique<VarndProcess>(
        folder, std::vector<std::string>{"--rooms-port", "0", "--http-port", "0", "--backend-starting-coins",
                                         std::to_string(kStartingCoins)});
}

// A widget of a screen that must be on it: inside the 540 x 960 screen and active.
void ExpectOnScreen(engine::App& app, const std::string& path) {
    SCOPED_TRACE(path);
    engine::Node* node = app.scenes().FindInScenes(path);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->activeInHierarchy());
    const engine::Rect r = node->ScreenRect();
    constexpr float kSlack = 0.5f;  // rounding of anchored positions
    EXPECT_GT(r.width, 0);
    EXPECT_GT(r.height, 0);
    EXPECT_GE(r.x, -kSlack);
    EXPECT_GE(r.y, -kSlack);
    EXPECT_LE(r.xMax(), 540 + kSlack);
    EXPECT_LE(r.yMax(), 960 + kSlack);
}

enum class Pictures { Take, Skip };

// One run of the game on a data folder, as GameWindow starts it, driven by a simulated clock.
class GameRun {
  public:
    GameRun(const fs::path& dataDir, engine::render::Renderer& renderer, Pictures pictures = Pictures::Take)
        : _renderer(renderer), _pictures(pictures) {
        engine::AppOptions options;
        options.dataDir = dataDir;
        options.clock = _clock;
        options.fixedDeltaTime = kFrame;
        app = std::make_unique<engine::App>(options);
        engine::ScopedCurrentApp current(*app);
        // The test machine may have nothing but loopback; the device is on a network.
        app->device().SetReachabilityOverride(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
        app->device().SetBrowserLaunchEnabled(false);
        app->scenes().LoadScene("BootScene");
    }
    ~GameRun() { app.reset(); }

    void Step() {
        _clock->Advance(kFrame);
        app->RunFrame();
        engine::ScopedCurrentApp current(*app);
        // The backend answers over real HTTP: give it real time while a request is out.
        if (auto* backend = BackendManager::instance(); backend && backend->pendingRequests() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (_watch) _watch();
    }
    void Run(double seconds) {
        for (double t = 0; t < seconds; t += kFrame) Step();
    }
    // Steps until `condition` holds, at most `seconds` of game time.
    bool RunUntil(const std::function<bool()>& condition, double seconds) {
        for (double t = 0; t < seconds; t += kFrame) {
            if (condition()) return true;
            Step();
        }
        return condition();
    }
    // Where the pictures go; tests that run beside the first one keep theirs apart from its folder.
    void SetScreensDir(fs::path dir) { _screens = std::move(dir); }
    const fs::path& screensDir() const { return _screens; }
    void SetPictures(Pictures pictures) { _pictures = pictures; }
    // Called after every frame (to notice screens that must never show).
    void Watch(std::function<void()> watch) { _watch = std::move(watch); }

    engine::Node* Find(const std::string& path) const { return app->scenes().FindInScenes(path); }
    bool Shown(const std::string& path) const {
        engine::Node* node = Find(path);
        return node && node->activeInHierarchy();
    }
    std::string Text(const std::string& path) const {
        engine::Node* node = Find(path);
        auto* label = node ? node->GetComponent<engine::Label>() : nullptr;
        return label ? label->text() : "<no label at " + path + ">";
    }
    // A finger on the node's centre: the tap must reach that node (not what covers it).
    void Tap(engine::Node& node) {
        engine::ScopedCurrentApp current(*app);
        engine::Node* hit = app->input().TapNode(node);
        EXPECT_TRUE(hit == &node || (hit && hit->IsChildOf(node)))
            << "the tap on " << node.Path() << " reached " << (hit ? hit->Path() : "nothing");
        Run(0.3);
    }
    void Tap(const std::string& path) {
        engine::Node* node = Find(path);
        ASSERT_NE(node, nullptr) << path;
        Tap(*node);
    }
    void Type(const std::string& text) {
        app->input().TypeText(text);
        Run(0.2);
    }

    template <typename F>
    auto With(F&& f) {
        engine::ScopedCurrentApp current(*app);
        return f();
    }
    UIScreens screen() {
        return With([] { return Game::uiScreen(); });
    }
    IntroScreenUIController* menu() const {
        engine::Node* canvas = Find("Canvas");
        return canvas ? canvas->GetComponent<IntroScreenUIController>() : nullptr;
    }
    bool WindowOpen(UIWindows window) {
        IntroScreenUIController* controller = menu();
        UIWindow* w = controller ? controller->GetWindow(window) : nullptr;
        return w && w->IsActive();
    }
    // The body of the dialog on screen; empty when none shows.
    std::string dialog() {
        return With([] {
            Dialog* d = DialogBox::dialog();
            return d && DialogBox::showingDialog() ? "dialog: " + d->body().text() : std::string();
        });
    }

    // Draws the App as the window would, keeps the picture and checks it and the screen's widgets.
    void Picture(const std::string& name, const std::vector<std::string>& widgets) {
        if (_pictures == Pictures::Skip) return;
        SCOPED_TRACE("screen " + name);
        engine::ScopedCurrentApp current(*app);
        _renderer.Draw(*app);
        fs::create_directories(_screens);
        const fs::path file = _screens / (name + ".png");
        auto saved = _renderer.SavePNG(file);
        ASSERT_TRUE(saved.ok()) << saved.error().message;
        const Shot shot = ReadShot(file);
        EXPECT_EQ(shot.width, 540);
        EXPECT_EQ(shot.height, 960);
        ExpectNotBlank(shot);
        for (const auto& widget : widgets) ExpectOnScreen(*app, widget);
    }

    std::unique_ptr<engine::App> app;

  private:
    engine::render::Renderer& _renderer;
    Pictures _pictures;
    fs::path _screens = VARN_E2E_SCREENS;
    std::shared_ptr<varn::SimulatedClock> _clock = std::make_shared<varn::SimulatedClock>();
    std::function<void()> _watch;
};

// The advert placement playing full screen, "" when none.
std::string AdPlaying(GameRun& run) {
    return run.With([] {
        AdsManager* ads = AdsManager::instance();
        return ads ? ads->playing() : std::string();
    });
}

std::vector<std::string> MainMenuWidgets() {
    return {kNameLabel,
            kPicture,
            kCoinsLabel,
            kSinglePlayer,
            "Canvas/MainMenuScreen/Carousel/PlayOnline",
            "Canvas/MainMenuScreen/SettingsButton"};
}

// What the player did in the match, move by move.
struct MatchLog {
    std::map<bot::MatchMove, int> taken;
    std::vector<std::string> missed;  // taps that reached something else
    bool pictureOfARound = false;
};

int Taken(const MatchLog& log, bot::MatchMove move) {
    const auto it = log.taken.find(move);
    return it == log.taken.end() ? 0 : it->second;
}

// A new install from the splash to the main menu, as a player does it: the language, then a
// name typed into the guest window, the second avatar and submit, then the backend login.
void FirstLaunchToMainMenu(GameRun& run, const std::string& name) {
    ASSERT_TRUE(run.RunUntil([&] { return run.Shown("Canvas/SplashScreen"); }, 5));
    run.Run(0.6);
    run.Picture("01-splash", {"Canvas/SplashScreen", "Canvas/SplashScreen/StatusLabel"});

    // The language first.
    ASSERT_TRUE(run.RunUntil([&] { return run.Shown(kEnglish); }, 10)) << run.dialog();
    run.Run(1.0);  // the buttons grow in
    std::vector<std::string> languages;
    for (const char* l : {"English", "French", "Deutsch", "Spanish", "Italian", "Portugues"})
        languages.push_back(std::string("Canvas/LoginScreen/SelectLangButtons/") + l);
    run.Picture("02-language", languages);
    run.Tap(kEnglish);

    // The guest window: a name typed into the field, an avatar, submit.
    ASSERT_TRUE(run.RunUntil([&] { return run.WindowOpen(UIWindows::GuestLoginWindow); }, 6));
    run.Run(1.5);  // the window slides in and the avatar strip scrolls to its start
    engine::Node* strip = run.Find(kAvatars);
    ASSERT_NE(strip, nullptr);
    ASSERT_GE(strip->childCount(), 2u);
    engine::Node& avatar = *strip->children()[1];
    const std::string avatarPath = avatar.Path();
    auto* avatarImage =
        avatar.Find("Avatar") ? avatar.Find("Avatar")->GetComponent<engine::Image>() : nullptr;
    ASSERT_NE(avatarImage, nullptr);
    const std::string avatarSprite = avatarImage->sprite();
    run.Tap(kNameInput);
    run.Type(name);
    run.Tap(avatar);
    EXPECT_EQ(run.Find(kNameInput)->GetComponent<engine::InputField>()->text(), name)
        << "typed into the field";
    run.Picture("03-guest-login", {kNameInput, avatarPath, kSubmit});
    run.Tap(kSubmit);

    // The backend login, then the main menu with this player's name, avatar and coins.
    ASSERT_TRUE(run.RunUntil([&] { return run.screen() == UIScreens::MainMenuScreen; }, 30)) << run.dialog();
    run.Run(2.0);  // the screen fades in and the coins count up
    EXPECT_FALSE(run.With([] { return PlayerProfile::backendID(); }).empty()) << "logged in to the backend";
    EXPECT_FALSE(run.WindowOpen(UIWindows::GuestLoginWindow));
    EXPECT_EQ(run.Text(kNameLabel), name);
    EXPECT_EQ(run.Find(kPicture)->GetComponent<engine::Image>()->sprite(), avatarSprite);
    EXPECT_EQ(run.Text(kCoinsLabel), std::to_string(kStartingCoins)) << "the backend's balance";

    // Once, after the first login: the game's own question about desktop notifications.
    const std::string question = run.With([] { return Game::GetLocTxt(LKeys::ALLOWNOTIFICATIONSMESSAGE); });
    ASSERT_TRUE(run.RunUntil([&] { return run.dialog() == "dialog: " + question; }, 5)) << run.dialog();
    run.Run(0.6);  // the dialog grows in
    Dialog* dialog = run.With([] { return DialogBox::dialog(); });
    run.Picture("03b-notifications-question",
                {dialog->title().node().Path(), dialog->body().node().Path(),
                 dialog->yesButton().node().Path(), dialog->noButton().node().Path()});
    run.Tap(dialog->yesButton().node());
    ASSERT_TRUE(run.RunUntil([&] { return run.dialog().empty(); }, 3)) << run.dialog();
    run.Run(0.5);
}

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = MakeTempDir("varn-e2e");
        daemon = StartDaemon(dir / "services");
        ASSERT_TRUE(daemon->ready()) << daemon->failure();
        // As ./play does for every window: the one local daemon, whatever the data folder.
        ::setenv("VARN_SERVICES_DIR", (dir / "services").c_str(), 1);
        engine::render::RendererOptions options;
        options.offscreen = true;
        options.resizable = false;
        auto created = engine::render::Renderer::Create(options);
        ASSERT_TRUE(created.ok()) << created.error().message;
        renderer = std::move(created).value();
    }
    void TearDown() override {
        ::unsetenv("VARN_SERVICES_DIR");
        renderer.reset();
        daemon.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Plays the offline match from its setup screen to the result screen by taps, with a steady
    // pause before each one (the cards and panels have moved in by then).
    MatchLog PlayMatch(GameRun& run) {
        MatchLog log;
        std::mt19937 random(11);
        bot::MatchPlan plan;
        plan.seats = 0;  // the setup screen's own seat count: the player does not touch the slider
        bot::MatchMove pending = bot::MatchMove::None;
        double due = 0, now = 0;
        for (; now < 20 * 60 * 3; now += kFrame) {
            VarnGameManager* game = bot::FindMatch(*run.app);
            if (game && game->ResultScreen && game->ResultScreen->activeInHierarchy()) break;
            const bot::MatchMove move = bot::NextMatchMove(*run.app, plan);
            if (move != pending) {
                pending = move;
                due = now + 1.0;
            } else if (move != bot::MatchMove::None && now >= due) {
                if (move == bot::MatchMove::Alert) {
                    ADD_FAILURE() << "an alert showed in an offline match";
                    break;
                }
                if (move == bot::MatchMove::Answer && !log.pictureOfARound) {
                    log.pictureOfARound = true;
                    std::vector<std::string> widgets = {"Canvas/GameScreen/QuestionCard"};
                    for (AnswersHandler* card : game->HandCards()) widgets.push_back(card->node().Path());
                    EXPECT_EQ(game->HandCards().size(), 10u) << "a full hand";
                    run.Picture("06-round", widgets);
                }
                if (bot::TakeMatchMove(*run.app, move, plan, random, bot::TapPolicy::HitOnly))
                    ++log.taken[move];
                else
                    log.missed.push_back(bot::MatchMoveName(move));
                pending = bot::MatchMove::None;
            }
            run.Step();
        }
        return log;
    }

    fs::path dir;
    std::unique_ptr<VarndProcess> daemon;
    std::unique_ptr<engine::render::Renderer> renderer;
};

TEST_F(EndToEnd, FirstLaunchToTheResultAndBackThenASecondRunStraightToTheMainMenu) {
    const fs::path data = dir / "player";  // does not exist yet: a new install
    // This run's pictures only: its own earlier ones go, while the other picture tests, which
    // may be drawing into the same folder at this moment, keep theirs.
    fs::create_directories(VARN_E2E_SCREENS);
    for (const auto& entry : fs::directory_iterator(VARN_E2E_SCREENS))
        if (entry.path().filename().string().starts_with('0')) fs::remove(entry.path());
    std::string account;
    int coinsAfterMatch = 0;
    {
        GameRun run(data, *renderer);
        FirstLaunchToMainMenu(run, kPlayerName);
        if (HasFatalFailure()) return;
        account = run.With([] { return PlayerProfile::backendID(); });
        run.Picture("04-main-menu", MainMenuWidgets());

        // Single Player: the match scene's offline setup.
        run.Tap(kSinglePlayer);
        ASSERT_TRUE(run.RunUntil([&] { return run.Shown("Canvas/SetupScreen"); }, 5));
        run.Run(1.0);
        EXPECT_EQ(run.With([] { return Game::playMode(); }), PlayModes::Offline);
        run.Picture("05-match-setup",
                    {kSetupPlay, "Canvas/SetupScreen/NoOfPlayersSlider", "Canvas/SetupScreen/NoOfPlayersTL"});

        run.With([] {
            ExtensionUtils::SeedRng(5);
            return 0;
        });
        const MatchLog log = PlayMatch(run);
        EXPECT_TRUE(log.missed.empty()) << "taps that missed: " << ::testing::PrintToString(log.missed);
        EXPECT_TRUE(log.pictureOfARound);
        EXPECT_EQ(Taken(log, bot::MatchMove::Setup), 1);
        EXPECT_GE(Taken(log, bot::MatchMove::Answer), 1) << "answered from the hand";
        EXPECT_GE(Taken(log, bot::MatchMove::Question), 1) << "opened a question as the Czar";
        EXPECT_GE(Taken(log, bot::MatchMove::Winner), 1) << "chose a winner as the Czar";
        EXPECT_GE(Taken(log, bot::MatchMove::Confirm), 1);

        // The result screen: the header that fits this player's standing.
        VarnGameManager* game = bot::FindMatch(*run.app);
        ASSERT_NE(game, nullptr);
        ASSERT_TRUE(game->ResultScreen->activeInHierarchy()) << "no result in the time of twenty rounds";
        run.Run(1.5);
        bool ahead = false;
        const int mine = game->Players[static_cast<std::size_t>(game->MyLocalTurn)].Score;
        for (int seat = 0; seat < game->NumberOfPlayers; ++seat)
            ahead |= game->Players[static_cast<std::size_t>(seat)].Score > mine;
        const std::string header =
            ahead ? "Canvas/ResultScreen/YouLostHeader" : "Canvas/ResultScreen/YouWonHeader";
        EXPECT_FALSE(
            run.Shown(ahead ? "Canvas/ResultScreen/YouWonHeader" : "Canvas/ResultScreen/YouLostHeader"));
        run.Picture("07-result", {header, kContinue, "Canvas/ResultScreen/QuitButton",
                                  "Canvas/ResultScreen/LocalProfile"});

        // Continue leaves through the title's interstitial, which the player may close after
        // 5 s, and leads back to the main menu, without the splash or a second login.
        run.Tap(kContinue);
        ASSERT_TRUE(run.RunUntil([&] { return AdPlaying(run) == AdsManager::PLACEMENT_VIDEO; }, 3))
            << "no interstitial on leaving the match";
        run.Run(1.0);
        EXPECT_FALSE(run.Shown(kAdClose)) << "not closable before 5 s";
        run.Picture("07b-interstitial", {kAdPicture, kAdCountdown});
        run.Run(4.5);
        run.Tap(kAdClose);
        EXPECT_EQ(AdPlaying(run), "");
        ASSERT_TRUE(run.RunUntil([&] { return run.menu() && run.screen() == UIScreens::MainMenuScreen; }, 10))
            << run.dialog();
        run.Run(2.0);
        EXPECT_EQ(run.Text(kNameLabel), kPlayerName);
        coinsAfterMatch = run.With([] { return PlayerProfile::totalCoins(); });
        EXPECT_EQ(run.Text(kCoinsLabel), std::to_string(coinsAfterMatch));
        run.Picture("08-main-menu-again", MainMenuWidgets());

        // The player leaves the game the way it offers: the back key, then Quit in its dialog.
        run.app->input().BackKey();
        ASSERT_TRUE(run.RunUntil([&] { return !run.dialog().empty(); }, 3));
        run.Run(1.0);  // the dialog's buttons grow in
        Dialog* quit = run.With([] { return DialogBox::dialog(); });
        ASSERT_NE(quit, nullptr);
        run.Tap(quit->yesButton().node());
        EXPECT_TRUE(run.app->quitRequested());
    }

    // A second run on the same data: the splash, then the main menu of the same account, with
    // no language choice and no guest window on the way.
    GameRun again(data, *renderer);
    bool sawLanguages = false, sawGuestWindow = false;
    again.Watch([&] {
        sawLanguages |= again.Shown("Canvas/LoginScreen");
        sawGuestWindow |= again.WindowOpen(UIWindows::GuestLoginWindow);
    });
    ASSERT_TRUE(again.RunUntil([&] { return again.screen() == UIScreens::MainMenuScreen; }, 30))
        << again.dialog();
    again.Run(2.0);
    EXPECT_FALSE(sawLanguages);
    EXPECT_FALSE(sawGuestWindow);
    EXPECT_EQ(again.With([] { return PlayerProfile::backendID(); }), account);
    EXPECT_EQ(again.Text(kNameLabel), kPlayerName);
    EXPECT_EQ(again.Text(kCoinsLabel), std::to_string(coinsAfterMatch));
    again.Picture("09-second-run", MainMenuWidgets());
}

// Both devices a frame at a time, with a little real time for the daemon's answers, until
// `condition` holds or `seconds` of game time have passed.
bool Together(GameRun& a, GameRun& b, const std::function<bool()>& condition, double seconds) {
    for (double t = 0; t < seconds; t += kFrame) {
        if (condition()) return true;
        a.Step();
        b.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// What one player's speakers played, written by the audio thread.
struct Speakers {
    std::mutex mutex;
    std::vector<int16_t> heard;
};

// The microphone plays a tone and the speakers are recorded (SDL's dummy driver keeps the real
// pace without a sound card), for the match's voice chat on this run.
void FeedVoice(GameRun& run, double hz, const std::shared_ptr<Speakers>& speakers) {
    voice::VoiceAudioOptions audio;
    audio.captureGenerator = [hz](int16_t* samples, int count, uint64_t first) {
        voice::test::FillTone(samples, count, first, hz);
    };
    audio.playbackRecorder = [speakers](const int16_t* samples, int count) {
        std::lock_guard lock(speakers->mutex);
        speakers->heard.insert(speakers->heard.end(), samples, samples + count);
    };
    run.app->Slot<VoiceChatManager::Link>() = {nullptr, audio};
}

// Answers the voice chat question, which must open before the room is sought.
void AnswerVoiceQuestion(GameRun& run, bool yes) {
    ASSERT_TRUE(run.RunUntil([&] { return run.dialog() == "dialog: Do you want to enable voice chat?"; }, 5))
        << run.dialog();
    run.Run(1.0);  // the buttons grow in
    Dialog* question = run.With([] { return DialogBox::dialog(); });
    ASSERT_NE(question, nullptr);
    run.Tap((yes ? question->yesButton() : question->noButton()).node());
}

// The main menu's rewards as a new player finds them, against the real daemon: the banner on a
// screen that asks for it, the first day's daily reward, the free coins of a rewarded video and a
// spin of the wheel, each paid on the backend; then the operator's switches (a wheel of six
// sectors, banners off), which the next start of the game follows.
TEST_F(EndToEnd, TheMenusRewardsPayOnTheBackendAndTheNextStartFollowsTheOperator) {
    const fs::path data = dir / "rewards-player";
    const fs::path screens = fs::path(VARN_E2E_SCREENS).string() + "-rewards";
    fs::remove_all(screens);
    fs::create_directories(screens);
    constexpr const char* kBanner = "AdsManager/AdOverlay/Ads/Banner";
    const std::string daily = "Canvas/DailyRewardsWindow/Panel/";
    const std::string wheelPanel = "Canvas/DailyRewardWindow/Panel/";
    const std::string side = "Canvas/MainMenuScreen/SideColumn/";
    std::string customId;
    // What the backend holds for the player, asked as another client would.
    auto backendCoins = [&] {
        http::HttpClientConfig config;
        config.port = daemon->port("http");
        http::HttpJsonClient client(config);
        auto login = client.Post(
            "/v1/login",
            {{"titleId", "VARN"}, {"customId", customId}, {"info", {{"currencyBalances", true}}}});
        if (!login || login.value().status != 200) return -1;
        return login.value().body["payload"]["currencyBalances"].value("CN", -1);
    };
    auto answerDialog = [](GameRun& run) {
        run.Run(0.6);  // its buttons grow in
        Dialog* dialog = run.With([] { return DialogBox::dialog(); });
        ASSERT_NE(dialog, nullptr);
        run.Tap(dialog->okButton().node());
        run.Run(0.5);
    };
    int coins = kStartingCoins;
    {
        GameRun run(data, *renderer);
        run.SetScreensDir(screens);
        FirstLaunchToMainMenu(run, "Rita");
        if (HasFatalFailure()) return;
        customId = run.With([&] { return run.app->device().deviceUniqueIdentifier().value().substr(0, 30); });
        AdsManager* ads = run.With([] { return AdsManager::instance(); });
        ASSERT_NE(ads, nullptr);
        ASSERT_TRUE(run.RunUntil([&] { return run.With([&] { return ads->rewardVideoReady(); }); }, 8));
        EXPECT_FALSE(run.Shown(kBanner)) << "the main menu does not ask for the banner";

        // The settings screen asks for the banner; the main menu again does not.
        run.Tap("Canvas/MainMenuScreen/SettingsButton");
        run.Run(1.5);
        EXPECT_TRUE(run.Shown(kBanner));
        run.Picture("01-settings-with-banner", {kBanner, "Canvas/SettingsScreen/BackButton"});
        run.Tap("Canvas/SettingsScreen/BackButton");
        run.Run(1.5);
        EXPECT_FALSE(run.Shown(kBanner));

        // The daily rewards open on the first day; the claim is the backend's.
        run.Tap(side + "DailyRewardsButton");
        ASSERT_TRUE(run.RunUntil([&] { return run.Shown(daily + "ClaimButton"); }, 5)) << run.dialog();
        run.Run(1.0);
        run.Picture("02-daily-rewards", {daily + "ClaimButton", daily + "Tiles", kBanner});
        run.Tap(daily + "ClaimButton");
        ASSERT_TRUE(run.RunUntil([&] { return run.Shown(daily + "RewardPanel"); }, 5)) << run.dialog();
        EXPECT_EQ(run.Text(daily + "RewardPanel/Text"), "You got 50 coins!");
        run.Run(1.5);
        run.Tap(daily + "RewardPanel/OkButton");
        run.Run(1.0);
        coins += 50;
        EXPECT_EQ(backendCoins(), coins) << "the first day's 50 coins";

        // Free coins: a rewarded video watched to its end, then what it paid.
        run.Tap(side + "FreeCoinsButton");
        ASSERT_EQ(AdPlaying(run), AdsManager::PLACEMENT_REWARDVIDEO);
        run.Run(3.0);
        EXPECT_FALSE(run.Shown(kAdClose)) << "a rewarded video runs to its end";
        run.Picture("03-rewarded-video", {kAdPicture, kAdCountdown});
        ASSERT_TRUE(
            run.RunUntil([&] { return run.dialog().find("You got 50 coins.") != std::string::npos; }, 12))
            << run.dialog();
        answerDialog(run);
        coins += 50;
        EXPECT_EQ(backendCoins(), coins) << "the video's 50 coins";

        // The wheel: its free spin has come by now; it stops on a sector and pays its amount.
        run.Tap(side + "SpinButton");
        ASSERT_TRUE(run.RunUntil([&] { return run.Shown(wheelPanel + "FreeTurnButton"); }, 12))
            << run.dialog();
        run.Run(1.0);
        FortuneWheelManager* wheel = run.Find("Canvas/FortuneWheel")->GetComponent<FortuneWheelManager>();
        ASSERT_NE(wheel, nullptr);
        EXPECT_TRUE(wheel->sectorsFromTitleData());
        EXPECT_EQ(wheel->Sectors.size(), 8u);
        run.Picture("04-wheel", {wheelPanel + "FreeTurnButton", wheelPanel + "Circle", kBanner});
        run.Tap(wheelPanel + "FreeTurnButton");
        ASSERT_TRUE(wheel->isStarted());
        ASSERT_TRUE(run.RunUntil([&] { return !wheel->isStarted(); }, 5));
        const int prize = wheel->Sectors[wheel->finalSector()].RewardValue;
        run.Run(1.0);
        run.Picture("05-wheel-paid", {wheelPanel + "Balance/CurrentCoinsText"});
        EXPECT_EQ(run.Text(wheelPanel + "Balance/CurrentCoinsText"), std::to_string(coins + prize));
        coins += prize;
        EXPECT_EQ(backendCoins(), coins) << "the wheel's " << prize << " coins";
        run.Tap(wheelPanel + "CloseButton");
        run.Run(1.0);
    }

    // The operator turns the banners off and publishes a wheel of six while the daemon runs.
    auto tool = [&](const std::string& key, const std::string& value) {
        auto done = RunToExit(
            {VARN_TOOL_PATH, "title-data", "set", "--data-dir", (dir / "services").string(), key, value},
            dir / "tool.out");
        EXPECT_EQ(done.code, 0) << done.output;
    };
    tool("adconfig", R"({"bannerpriority": -1, "showbanner": false, "showinterstitial": true})");
    tool("rewardwheel",
         R"({"sectors": [{"RewardValue": 20, "Probability": 30}, {"RewardValue": 40, "Probability": 25},
                                        {"RewardValue": 60, "Probability": 20}, {"RewardValue": 80, "Probability": 15},
                                        {"RewardValue": 200, "Probability": 8}, {"RewardValue": 500, "Probability": 2}]})");
    GameRun again(data, *renderer);
    again.SetScreensDir(screens);
    ASSERT_TRUE(again.RunUntil([&] { return again.screen() == UIScreens::MainMenuScreen; }, 30))
        << again.dialog();
    again.Run(2.5);
    EXPECT_EQ(again.Text(kCoinsLabel), std::to_string(coins)) << "the backend's balance at the next start";
    again.Tap(side + "SpinButton");
    ASSERT_TRUE(again.RunUntil([&] { return again.WindowOpen(UIWindows::DailyRewardWindow); }, 5))
        << again.dialog();
    again.Run(1.0);
    FortuneWheelManager* wheel = again.Find("Canvas/FortuneWheel")->GetComponent<FortuneWheelManager>();
    ASSERT_NE(wheel, nullptr);
    ASSERT_EQ(wheel->Sectors.size(), 6u);
    const int amounts[] = {20, 40, 60, 80, 200, 500};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(again.Text(wheelPanel + "Circle/Sectors/Sector" + std::to_string(i)),
                  std::to_string(amounts[i]));
    EXPECT_FALSE(again.Shown(kBanner)) << "banners are off";
    again.Picture("06-wheel-of-six", {wheelPanel + "Circle", wheelPanel + "Circle/Sectors/Sector5"});
}

// Two players on one machine, each with a data folder of its own (as `./play --data-dir DIR`
// starts the second window), find the one local daemon through VARN_SERVICES_DIR, log in as two
// accounts and meet in a private room: one creates it and reads its code off the screen, the
// other types that code and joins; with a third player the room is full and the match starts.
// At the table they talk over voice, and over the daemon's chat: a preset reaches the other
// window, and a follow from a tile becomes a friend request whose Accept befriends both.
TEST_F(EndToEnd, TwoPlayersWithTheirOwnDataFoldersMeetInAPrivateRoomByItsCode) {
    GameRun first(dir / "first-player", *renderer, Pictures::Skip);
    GameRun second(dir / "second-player", *renderer, Pictures::Skip);
    FirstLaunchToMainMenu(first, "Ann");
    if (HasFatalFailure()) return;
    FirstLaunchToMainMenu(second, "Ben");
    if (HasFatalFailure()) return;
    EXPECT_NE(first.With([] { return PlayerProfile::backendID(); }), second.With([] {
        return PlayerProfile::backendID();
    })) << "two data folders are two players";

    // Both: the carousel to the private room, then its entry.
    for (GameRun* run : {&first, &second}) {
        run->Tap("Canvas/MainMenuScreen/Carousel/RightArrow");
        ASSERT_TRUE(
            run->RunUntil([&] { return run->Shown("Canvas/MainMenuScreen/Carousel/PlayPrivate"); }, 3));
        run->Run(1.0);  // the carousel slides
        run->Tap("Canvas/MainMenuScreen/Carousel/PlayPrivate");
        ASSERT_TRUE(run->RunUntil([&] { return run->Shown("Canvas/CreateOrJoinScreen"); }, 5));
        run->Run(1.0);
        EXPECT_EQ(run->With([] { return Game::playMode(); }), PlayModes::OnlinePrivate);
    }

    // The first creates a room of three (a tap at the slider's low end) and reads its code.
    first.Tap("Canvas/CreateOrJoinScreen/CreateButton");
    ASSERT_TRUE(first.RunUntil([&] { return first.Shown(kSetupPlay); }, 3));
    first.Run(1.0);
    const engine::Rect slider = first.Find("Canvas/SetupScreen/NoOfPlayersSlider")->ScreenRect();
    first.app->input().Tap({slider.x + 2, slider.y + slider.height / 2});
    first.Run(0.3);
    ASSERT_EQ(first.Text("Canvas/SetupScreen/NoOfPlayersTL"), "3");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto annHears = std::make_shared<Speakers>(), benHears = std::make_shared<Speakers>();
    FeedVoice(first, 440, annHears);
    // SDL's dummy driver opens one device of a kind per process: the second window's microphone
    // and speakers are fed and read below, at the same real pace.
    second.app->Slot<VoiceChatManager::Link>() = {nullptr, std::nullopt};
    first.Tap(kSetupPlay);
    AnswerVoiceQuestion(first, true);
    if (HasFatalFailure()) return;
    const std::string status = "Canvas/PrivateRoomScreen/PrivateRoomStatusMessage";
    auto digits = [](const std::string& text) {
        std::string out;
        for (char c : text)
            if (c >= '0' && c <= '9') out += c;
        return out;
    };
    // Once the room is made, its status line shows the code.
    ASSERT_TRUE(Together(
        first, second, [&] { return digits(first.Text(status)).size() == 4; }, 20))
        << first.Text(status) << first.dialog();
    const std::string code = digits(first.Text(status));

    // The second joins by typing it; both then see two of three seats taken.
    second.Tap("Canvas/CreateOrJoinScreen/JoinButton");
    ASSERT_TRUE(Together(
        first, second, [&] { return second.Shown("Canvas/JoinRoomScreen/JoinButton"); }, 3));
    Together(
        first, second, [] { return false; }, 1.0);
    second.Tap("Canvas/JoinRoomScreen/RoomCodeInputField");
    second.Type(code);
    second.Tap("Canvas/JoinRoomScreen/JoinButton");
    AnswerVoiceQuestion(second, true);
    if (HasFatalFailure()) return;
    const std::string joined = "Canvas/PrivateRoomScreen/JoinedRoomToast/JoinedRoomNoLabel";
    auto twoOfThree = [&](GameRun& run) { return run.Text(joined).find("2/3") != std::string::npos; };
    ASSERT_TRUE(Together(
        first, second, [&] { return twoOfThree(first) && twoOfThree(second); }, 20))
        << first.Text(joined) << " / " << second.Text(joined) << first.dialog() << second.dialog();
    auto* roomsOfFirst = RoomServiceManager::instance(*first.app);
    auto* roomsOfSecond = RoomServiceManager::instance(*second.app);
    EXPECT_EQ(roomsOfFirst->roomCode(), code);
    EXPECT_EQ(roomsOfSecond->roomCode(), code);

    // A private room starts when it is full: a third player (the headless bot) joins the same code,
    // and the match starts on all of them with every seat a person.
    auto port =
        ServiceAddressLookup::ReadPort(dir / "services" / "ports.json", ServiceAddressLookup::kRoomsPortName);
    ASSERT_TRUE(port.ok()) << port.error().message;
    auto options = bot::ParseBotOptions({"--mode", "private", "--join", code, "--server",
                                         "127.0.0.1:" + std::to_string(port.value()), "--name", "Cleo"});
    ASSERT_TRUE(options.ok()) << options.error().message;
    std::ostringstream botOut, botLog;
    bot::BotPlayer third(options.value(), botOut, botLog);
    auto playing = [](engine::App& app) {
        VarnGameManager* game = bot::FindMatch(app);
        return game && game->GameScreen && game->GameScreen->activeInHierarchy();
    };
    ASSERT_TRUE(Together(
        first, second,
        [&] {
            third.Step(kFrame);
            return playing(*first.app) && playing(*second.app) && playing(third.app());
        },
        60))
        << botLog.str() << first.dialog() << second.dialog();
    std::vector<std::vector<std::string>> seating;
    std::vector<std::string> mine;
    for (engine::App* app : {first.app.get(), second.app.get(), &third.app()}) {
        VarnGameManager* game = bot::FindMatch(*app);
        ASSERT_EQ(game->NumberOfPlayers, 3);
        EXPECT_EQ(game->RoomCode, code);
        std::vector<std::string> names;
        for (const PlayerDetails& player : game->Players) {
            names.push_back(player.Name);
            EXPECT_FALSE(player.IsAI) << player.Name;
        }
        names.resize(3);
        seating.push_back(names);
        mine.push_back(names[static_cast<std::size_t>(game->MyLocalTurn)]);
    }
    EXPECT_EQ(seating[0], seating[1]) << "every device seats the same players";
    EXPECT_EQ(seating[0], seating[2]);
    EXPECT_EQ(mine, (std::vector<std::string>{"Ann", "Ben", "Cleo"}));

    // The two windows talk through the daemon's voice service in the room's channel (the bot
    // has no microphone): each hears the other's tone and not its own.
    auto inChannel = [&](GameRun& run) {
        VoiceChatManager* voice = VoiceChatManager::instance(*run.app);
        return voice && voice->client() && voice->client()->channel() == code &&
               voice->client()->participants().size() == 2;
    };
    ASSERT_TRUE(Together(
        first, second,
        [&] {
            third.Step(kFrame);
            return inChannel(first) && inChannel(second);
        },
        20))
        << "both windows in the voice channel " << code;
    EXPECT_TRUE(VoiceChatManager::instance(*first.app)->audioOpen()) << "the first window's devices are open";
    for (GameRun* run : {&first, &second}) {
        VarnGameManager* game = bot::FindMatch(*run->app);
        for (int seat = 0; seat < 2; ++seat)
            EXPECT_TRUE(game->Players[static_cast<std::size_t>(seat)].VoiceParticipant.has_value()) << seat;
        EXPECT_FALSE(game->Players[2].VoiceParticipant.has_value()) << "the bot is not in the channel";
    }
    // Both talk for a while of real time; Ben's frames are fed at the real pace.
    const auto talkFrom = std::chrono::steady_clock::now();
    // What the speakers held before the talk (silence while the channel was joined) is no part of
    // what they hear of it.
    const auto heardSoFar = [](Speakers& speakers) {
        std::lock_guard lock(speakers.mutex);
        return speakers.heard.size();
    };
    const std::size_t annBefore = heardSoFar(*annHears), benBefore = heardSoFar(*benHears);
    voice::VoiceClient* benVoice = VoiceChatManager::instance(*second.app)->client();
    uint64_t benFrames = 0;
    std::vector<int16_t> frame(voice::kFrameSamples);
    auto talkFor = [&](std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        Together(
            first, second,
            [&] {
                third.Step(kFrame);
                const auto now = std::chrono::steady_clock::now();
                for (; benFrames < uint64_t((now - talkFrom) / std::chrono::milliseconds(20)); ++benFrames) {
                    voice::test::FillTone(frame.data(), voice::kFrameSamples,
                                          benFrames * voice::kFrameSamples, 660);
                    benVoice->CaptureFrame(frame.data());
                    benVoice->PlaybackFrame(frame.data());
                    std::lock_guard lock(benHears->mutex);
                    benHears->heard.insert(benHears->heard.end(), frame.begin(), frame.end());
                }
                return now > until;
            },
            600);
    };
    talkFor(std::chrono::milliseconds(2500));
    // What Ann sees while both talk: the microphones on the people's tiles (none on the bot's),
    // the green ring on the tile of whoever is heard.
    first.SetPictures(Pictures::Take);
    first.Picture("10-voice-at-the-table",
                  {"Canvas/GameScreen/Table/Host/Mic", "Canvas/GameScreen/Table/Host/SpeakingIndicator",
                   "Canvas/GameScreen/Table/Participant0/Mic",
                   "Canvas/GameScreen/Table/Participant0/SpeakingIndicator"});
    EXPECT_FALSE(first.Shown("Canvas/GameScreen/Table/Participant1/Mic"))
        << "the bot's tile offers no microphone";
    EXPECT_FALSE(first.Shown("Canvas/GameScreen/Table/Participant1/SpeakingIndicator"));
    // Measured in the sound heard since the talk began, block by block: how long the way to the
    // speakers and the jitter buffer's fill take, and the gaps a starved device leaves, depend on
    // the machine's load, not on the voice chat. Whom each hears does not.
    auto toneHeard = [](Speakers& speakers, std::size_t before, double hz) {
        std::lock_guard lock(speakers.mutex);
        return voice::test::ToneInSoundBlocks(speakers.heard, hz, before);
    };
    const auto annHearsBen = toneHeard(*annHears, annBefore, 660),
               annHearsAnn = toneHeard(*annHears, annBefore, 440);
    const auto benHearsAnn = toneHeard(*benHears, benBefore, 440),
               benHearsBen = toneHeard(*benHears, benBefore, 660);
    EXPECT_GE(annHearsBen.blocks, 10) << "Ann heard sound for less than 0.4 s of the 2.5 s talk";
    EXPECT_GE(benHearsAnn.blocks, 10) << "Ben heard sound for less than 0.4 s of the 2.5 s talk";
    EXPECT_GT(annHearsBen.median, voice::test::kPresent) << "Ann hears Ben";
    EXPECT_LT(annHearsAnn.mean, voice::test::kAbsent) << "Ann does not hear herself";
    EXPECT_GT(benHearsAnn.median, voice::test::kPresent) << "Ben hears Ann";
    EXPECT_LT(benHearsBen.mean, voice::test::kAbsent);

    // Ann mutes Ben on his tile while he goes on talking: his microphone is struck through and
    // his ring goes out; hers stays lit.
    first.Tap("Canvas/GameScreen/Table/Participant0/Mic");
    talkFor(std::chrono::milliseconds(800));
    first.Picture("11-voice-one-muted", {"Canvas/GameScreen/Table/Host/SpeakingIndicator",
                                         "Canvas/GameScreen/Table/Participant0/Mic"});
    const auto* benMic =
        first.Find("Canvas/GameScreen/Table/Participant0/Mic")->GetComponent<engine::Image>();
    EXPECT_EQ(benMic->sprite(), bot::FindMatch(*first.app)->MicOffSprite);
    EXPECT_FALSE(first.Shown("Canvas/GameScreen/Table/Participant0/SpeakingIndicator"));

    // Chat through the daemon's chat service: a preset Ann taps in the match reaches Ben's window
    // over the room's channel; following Ben from his tile asks him to be friends, and his Accept
    // on the banner makes both backends list each other.
    auto chatReady = [](GameRun& run) {
        chat::ChatClient* client = RoomServiceManager::instance(*run.app)->chat().chatClient();
        return client && client->state() == chat::ChatState::ConnectedToFrontEnd;
    };
    auto playOn = [&](const std::function<bool()>& condition, double seconds) {
        return Together(
            first, second,
            [&] {
                third.Step(kFrame);
                return condition();
            },
            seconds);
    };
    ASSERT_TRUE(playOn([&] { return chatReady(first) && chatReady(second); }, 20)) << "chat never signed in";
    std::vector<std::pair<std::string, std::string>> benHeard;
    auto heard = second.With([&] {
        return Game::onMessageRecievedEvent().Subscribe(
            [&](const std::string& sender, const std::string& text) { benHeard.emplace_back(sender, text); });
    });
    const std::string annID = first.With([] { return PlayerProfile::backendID(); });
    const std::string benID = second.With([] { return PlayerProfile::backendID(); });
    first.Tap("HudCanvas/GameplayScreen/TopBar/ChatButton");
    playOn([] { return false; }, 1.0);
    auto* panel = first.Find("HudCanvas/ChatWindow/ChatPanel")->GetComponent<UIChatPanel>();
    ASSERT_NE(panel, nullptr);
    ASSERT_GE(panel->presets().size(), 2u);
    const std::string preset = panel->chatPreset()[1];
    first.Tap(panel->presets()[1]->node());
    ASSERT_TRUE(playOn([&] { return !benHeard.empty(); }, 10)) << "the preset never reached Ben";
    EXPECT_EQ(benHeard[0], std::make_pair(annID, preset));

    // The chat window slides away first; the tiles take taps again once it is gone.
    ASSERT_TRUE(playOn([&] { return !first.Shown("HudCanvas/ChatWindow"); }, 5));
    playOn([] { return false; }, 1.0);
    first.Tap("Canvas/GameScreen/Table/Participant0/AddButton");
    const std::string banner = "HudCanvas/ChatBanners/FriendRequestNotification/Root";
    const std::string asks =
        "Ann " + second.With([] { return Game::GetLocTxt(LKeys::SENDINGFREIENDREQUEST); });
    ASSERT_TRUE(playOn([&] { return second.Text(banner + "/StatusLabel") == asks; }, 20))
        << second.Text(banner + "/StatusLabel");
    playOn([] { return false; }, 1.0);  // the banner has slid in
    second.Tap(banner + "/AcceptButton");
    auto friendsOf = [&](GameRun& run) {
        http::HttpClientConfig config;
        config.port = ServiceAddressLookup::ReadPort(dir / "services" / "ports.json",
                                                     ServiceAddressLookup::kHttpPortName)
                          .value();
        http::HttpJsonClient client(config);
        const std::string ticket = run.With([] { return BackendManager::instance()->sessionTicket(); });
        auto reply =
            client.Post("/v1/friends/list", nlohmann::json::object(), {{"X-Session-Ticket", ticket}});
        std::vector<std::string> ids;
        if (!reply || reply.value().status != 200) return ids;
        if (auto friends = backend::DecodeFriends(reply.value().body))
            for (const auto& f : friends.value()) ids.push_back(f.accountId);
        return ids;
    };
    int frames = 0;  // the backend is asked twice a second, not every frame
    EXPECT_TRUE(playOn(
        [&] {
            return ++frames % 30 == 0 && friendsOf(first) == std::vector<std::string>{benID} &&
                   friendsOf(second) == std::vector<std::string>{annID};
        },
        20))
        << "both backends list each other";
}

namespace push_e2e {

// No to voice chat, and no to being asked again: these matches are about the invitation.
void DeclineVoiceChat(GameRun& run) {
    AnswerVoiceQuestion(run, false);
    ASSERT_TRUE(run.RunUntil(
        [&] { return run.dialog() == std::string("dialog: Ask again before your next match?"); }, 5))
        << run.dialog();
    run.Run(1.0);
    run.Tap(run.With([] { return DialogBox::dialog(); })->noButton().node());
}

std::string PushID(GameRun& run) {
    return run.With([] {
        PushNotificationManager* push = PushNotificationManager::instance();
        return push ? push->localUserID() : std::string();
    });
}

}  // namespace push_e2e

// Two players on one machine through the one daemon: Ann in her private room invites Ben, who is
// at his main menu; Ben's dialog says who invites him, his Yes answers her and seats him in her
// room by its code. Two taps on the same friend send one invitation.
TEST_F(EndToEnd, AnInvitationFromAPrivateRoomSeatsTheFriendAtTheMainMenuByOneTap) {
    LogLines log;
    GameRun first(dir / "first-player", *renderer);
    GameRun second(dir / "second-player", *renderer);
    first.SetScreensDir(fs::path(VARN_E2E_SCREENS).parent_path() / "screens-invitation");
    second.SetScreensDir(first.screensDir());
    FirstLaunchToMainMenu(first, "Ann");
    if (HasFatalFailure()) return;
    FirstLaunchToMainMenu(second, "Ben");
    if (HasFatalFailure()) return;
    first.app->SetDebugLogEnabled(true);
    ASSERT_TRUE(Together(
        first, second, [&] { return !push_e2e::PushID(first).empty() && !push_e2e::PushID(second).empty(); },
        60))
        << "the devices never registered with the push service";
    const std::string benPushID = push_e2e::PushID(second);

    // Friends of each other on the backend; Ben's friends window lists Ann, who has a push id.
    const std::string annID = first.With([] { return PlayerProfile::backendID(); });
    const std::string benID = second.With([] { return PlayerProfile::backendID(); });
    first.With([&] {
        BackendManager::instance()->AddFriend(benID);
        return 0;
    });
    second.With([&] {
        BackendManager::instance()->AddFriend(annID);
        return 0;
    });
    Together(
        first, second, [] { return false; }, 1.0);
    const std::string friendCell = "Canvas/FriendsWindow/Panel/List/Content/FriendCell 0";
    second.Tap("Canvas/MainMenuScreen/MenuBar/FriendsButton");
    ASSERT_TRUE(Together(
        first, second, [&] { return second.Text(friendCell + "/NameLabel") == "Ann"; }, 10))
        << second.dialog();
    second.Run(1.0);  // the window has slid in
    EXPECT_EQ(second.Text(friendCell + "/ChallengeButton/Text"), "Unfollow");
    second.Picture("12-friends-window", {"Canvas/FriendsWindow/Panel/Title", friendCell + "/NameLabel",
                                         friendCell + "/ProfilePic", friendCell + "/ChallengeButton"});
    second.Tap("Canvas/FriendsWindow/Panel/CloseButton");
    ASSERT_TRUE(second.RunUntil([&] { return !second.WindowOpen(UIWindows::FriendsWindow); }, 3));
    second.Run(0.5);

    // Ann makes a private room of the set-up's four seats.
    first.Tap("Canvas/MainMenuScreen/Carousel/RightArrow");
    ASSERT_TRUE(first.RunUntil([&] { return first.Shown("Canvas/MainMenuScreen/Carousel/PlayPrivate"); }, 3));
    first.Run(1.0);
    first.Tap("Canvas/MainMenuScreen/Carousel/PlayPrivate");
    ASSERT_TRUE(first.RunUntil([&] { return first.Shown("Canvas/CreateOrJoinScreen"); }, 5));
    first.Run(1.0);
    first.Tap("Canvas/CreateOrJoinScreen/CreateButton");
    ASSERT_TRUE(first.RunUntil([&] { return first.Shown(kSetupPlay); }, 3));
    first.Run(1.0);
    first.Tap(kSetupPlay);
    push_e2e::DeclineVoiceChat(first);
    if (HasFatalFailure()) return;
    auto* annRooms = RoomServiceManager::instance(*first.app);
    ASSERT_TRUE(Together(
        first, second, [&] { return annRooms->inRoom(); }, 20))
        << first.dialog();
    const std::string code = annRooms->roomCode();
    ASSERT_EQ(code.size(), 4u) << code;

    // The match's invite window: Ben's Invite tapped twice sends one invitation.
    const std::string hudCell = "HudCanvas/FriendsWindow/Panel/List/Content/FriendCell 0";
    first.Tap("HudCanvas/GameplayScreen/TopBar/InviteButton");
    ASSERT_TRUE(Together(
        first, second, [&] { return first.Text(hudCell + "/NameLabel") == "Ben"; }, 10))
        << first.dialog();
    first.Run(1.0);
    first.Picture("13-invite-window", {hudCell + "/NameLabel", hudCell + "/ChallengeButton"});
    first.Tap(hudCell + "/ChallengeButton");
    EXPECT_EQ(first.Text(hudCell + "/ChallengeButton/Text"), "Invite Sent");
    first.Tap(hudCell + "/ChallengeButton");
    EXPECT_EQ(first.With([] {
        Dialog* d = DialogBox::dialog();
        return d ? d->toastText().text() : std::string();
    }),
              "Invitation sent to Ben");

    ASSERT_TRUE(Together(
        first, second, [&] { return !second.dialog().empty(); }, 30))
        << "no invitation";
    EXPECT_EQ(second.dialog(), "dialog: Ann has invited you to a private game. Do you accept?");
    second.Run(0.6);  // the dialog grows in
    Dialog* dialog = second.With([] { return DialogBox::dialog(); });
    EXPECT_EQ(dialog->title().text(), "INVITATION");
    second.Picture("10-invitation", {dialog->title().node().Path(), dialog->body().node().Path(),
                                     dialog->yesButton().node().Path(), dialog->noButton().node().Path()});
    second.Tap(dialog->yesButton().node());
    push_e2e::DeclineVoiceChat(second);
    if (HasFatalFailure()) return;

    // Ben is seated in Ann's room: both see two of its four seats taken.
    const std::string joined = "Canvas/PrivateRoomScreen/JoinedRoomToast/JoinedRoomNoLabel";
    auto twoOfFour = [&](GameRun& run) { return run.Text(joined).find("2/4") != std::string::npos; };
    ASSERT_TRUE(Together(
        first, second, [&] { return twoOfFour(first) && twoOfFour(second); }, 30))
        << first.Text(joined) << " / " << second.Text(joined) << first.dialog() << second.dialog();
    EXPECT_EQ(RoomServiceManager::instance(*second.app)->roomCode(), code);
    ASSERT_TRUE(Together(
        first, second, [&] { return log.Containing("Invitation accepted") == 1; }, 20));
    // Nothing more comes: the second tap sent nothing.
    Together(
        first, second, [] { return false; }, 3);
    EXPECT_EQ(second.dialog(), "");
    EXPECT_EQ(log.Containing("Invitation accepted"), 1);

    // In the match now: an invitation to this very room is only a toast; one to another room is
    // the match's own dialog, and No answers with the rejection.
    auto invite = [&](const std::string& roomCode) {
        first.With([&] {
            PushNotificationManager* push = PushNotificationManager::instance();
            push->Invite(benPushID, "Ann has invited you to a match.",
                         PushPayload::Invitation({roomCode, "Ann", 1, push->localUserID()}));
            return 0;
        });
    };
    auto toast = [&] {
        return second.With([] {
            Dialog* d = DialogBox::dialog();
            return d && d->toastText().node().activeInHierarchy() ? d->toastText().text() : std::string();
        });
    };
    invite(code);
    EXPECT_TRUE(Together(
        first, second, [&] { return toast() == "You are already in the same game."; }, 20))
        << toast();
    EXPECT_EQ(second.dialog(), "");
    invite(code == "9999" ? "1111" : "9999");
    ASSERT_TRUE(Together(
        first, second, [&] { return !second.dialog().empty(); }, 20));
    EXPECT_EQ(second.dialog(), "dialog: Ann has invited you to a private game. Do you accept?");
    second.Run(0.6);
    Dialog* inMatch = second.With([] { return DialogBox::dialog(); });
    second.Picture("11-invitation-in-a-match",
                   {inMatch->body().node().Path(), inMatch->yesButton().node().Path(),
                    inMatch->noButton().node().Path()});
    second.Tap(inMatch->noButton().node());
    EXPECT_TRUE(Together(
        first, second, [&] { return log.Containing("Invitation rejected") == 1; }, 20));
    EXPECT_EQ(RoomServiceManager::instance(*second.app)->roomCode(), code)
        << "No leaves the player where he is";
}

}  // namespace
}  // namespace varn::testing
