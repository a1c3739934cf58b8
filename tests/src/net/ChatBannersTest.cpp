// The three chat banners as the menu scene lays them out: their queues and timings, a request
// that waits for its answer, and the lenient reading of the request's JSON.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "engine/app/App.h"
#include "engine/core/Node.h"
#include "engine/core/Rect.h"
#include "engine/ui/Label.h"
#include "src/net/services/RoomServiceChat.h"
#include "src/player/Game.h"
#include "src/player/LKeys.h"
#include "src/player/PlayerPreference.h"
#include "src/ui/banners/UIChatBanners.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn::testing {
namespace {

using nlohmann::json;

// The repository's assets plus layouts/BannerTest.json: the menu scene's banners alone.
const std::filesystem::path& BannerAssets() {
    // Static, so the asset tree is built once per process and shared by all tests. The folder is
    // declared before `root` because the lambda fills it, and it stays on disk as long as the path
    // is in use.
    static const TempFolder folder;
    static const std::filesystem::path root = [] {
        const auto real = std::filesystem::path(VARN_SOURCE_DIR) / "assets";
        const auto dir = folder.path() / "assets";
        std::filesystem::create_directories(dir / "layouts");
        // Everything except layouts is linked as a whole. layouts becomes a real directory with
        // its files linked one by one, so that BannerTest.json lands in the temporary folder and
        // not, through a link, in the repository.
        for (const auto& entry : std::filesystem::directory_iterator(real))
            if (entry.path().filename() != "layouts")
                std::filesystem::create_directory_symlink(entry.path(), dir / entry.path().filename());
        for (const auto& entry : std::filesystem::directory_iterator(real / "layouts"))
            std::filesystem::create_symlink(entry.path(), dir / "layouts" / entry.path().filename());
        json intro = json::parse(std::ifstream(real / "layouts" / "IntroScene.json"));
        json banners;
        for (const auto& child : intro["nodes"][0]["children"])
            if (child["name"] == "ChatBanners") banners = child;
        // Copying the canvas keeps its name and placement, which the lookup path
        // "Canvas/ChatBanners/" and the slide positions depend on. Its components and other
        // children are dropped, leaving just the banners.
        json canvas = intro["nodes"][0];
        canvas["components"] = json::array();
        canvas["children"] = json::array({banners});
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before an app can read it.
        std::ofstream(dir / "layouts" / "BannerTest.json") << json{{"nodes", json::array({canvas})}}.dump();
        return dir;
    }();
    return root;
}

// Runs a whole app on a simulated clock: tests fire Game's events through Raise, let time pass
// with Run, then read the banners' labels and positions.
class ChatBannersTest : public ::testing::Test {
  protected:
    // The options are built inside the initializer because the app needs its folders and clock at
    // construction. The preferences are set up before the scene loads, and 0.1 s (two frames)
    // passes before the banners are looked up.
    ChatBannersTest()
        : app([&] {
              engine::AppOptions o;
              o.dataDir = folder.path() / "data";
              o.assetsDir = BannerAssets();
              o.clock = clock;
              return o;
          }()) {
        engine::ScopedCurrentApp current(app);
        PlayerPreference::SetupGamePreferenceOnFirstLaunch();
        app.scenes().LoadScene("BannerTest");
        Run(0.1);
        notice = Find<UIGameNotification>("GameNotification");
        friends = Find<UIFriendRequestNotification>("FriendRequestNotification");
        games = Find<UIGameRequestNotification>("GameRequestNotification");
    }
    template <typename T>
    T* Find(const std::string& name) {
        // A missing node is recorded as a failure but yields null, so tests assert the pointers
        // before using them.
        engine::Node* node = app.scenes().FindInScenes("Canvas/ChatBanners/" + name);
        EXPECT_NE(node, nullptr) << name;
        return node ? node->GetComponent<T>() : nullptr;
    }
    void Run(double seconds) {
        // Steps of 0.05 s, with the clock moved before each frame. The 1e-9 keeps rounding from
        // adding a frame: 0.1 gives two. Other lengths round up, so 0.12 gives three, and zero or
        // less gives none.
        for (double t = 0; t < seconds - 1e-9; t += 0.05) {
            clock->Advance(0.05);
            app.RunFrame();
        }
    }
    // Game's events are reached through static calls, so this app must be the current one while
    // they are raised.
    void Raise(const std::function<void()>& f) {
        engine::ScopedCurrentApp current(app);
        f();
    }
    std::string Loc(LKeys key) {
        engine::ScopedCurrentApp current(app);
        return Game::GetLocTxt(key);
    }
    // In these tests 200 is the hidden position and 0 is fully slid in.
    float RootY(UINotificationBanner* b) { return b->root().rect().anchoredPosition.y; }

    // Order matters: members are built in declaration order, and the app's initializer uses both
    // the folder and the clock. In reverse, the app is destroyed before its folder.
    TempFolder folder;
    std::shared_ptr<varn::SimulatedClock> clock = std::make_shared<varn::SimulatedClock>();
    engine::App app;
    UIGameNotification* notice = nullptr;
    UIFriendRequestNotification* friends = nullptr;
    UIGameRequestNotification* games = nullptr;
};

TEST_F(ChatBannersTest, ThreeNoticesAreShownOneAfterAnotherForThreeSecondsPlusTheSlides) {
    ASSERT_TRUE(notice && friends && games);
    EXPECT_FLOAT_EQ(RootY(notice), 200) << "hidden at first";
    Raise([] {
        for (const char* text : {"Ann is online", "Bob is online", "Cat went offline"})
            Game::onGameNotificationEvent().Raise(text);
    });
    // Each line: slide in (0.2 s delay, 0.5 s), 3 s shown, slide out, 1 s more.
    const std::vector<std::pair<double, std::string>> timeline = {
        {0.1, "Ann is online"}, {3.9, "Ann is online"}, {4.2, "Bob is online"}, {8.2, "Cat went offline"}};
    double at = 0;
    for (const auto& [when, text] : timeline) {
        // The timeline counts from the moment of raising, so only the difference is run: 0.1, 3.8,
        // 0.3 and 4.0 s.
        Run(when - at);
        at = when;
        EXPECT_EQ(notice->statusLabel().text(), text) << "at " << when << " s";
    }
    // `at` is 8.2 after the loop, so this runs exactly 1.0 s and ends at 9.2 s.
    Run(1.0 - (at - 8.2));  // the third is in, fully
    EXPECT_NEAR(RootY(notice), 0, 1);
    const engine::Rect shown = notice->root().ScreenRect();
    EXPECT_GE(shown.y, -0.5f);
    EXPECT_GT(shown.height, 0.0f);
    // Raised while the third notice is still showing, so it must be queued without replacing that
    // text; 4 s later it has had its turn.
    Raise([] { Game::onGameNotificationEvent().Raise("Dan is online"); });  // while the batch runs
    Run(4.0);
    EXPECT_EQ(notice->statusLabel().text(), "Dan is online") << "after the current batch";
    // Enough for the last notice to finish: the queue is empty, handling has ended and the banner
    // is back at its hidden position.
    Run(5.0);
    EXPECT_FALSE(notice->handlingStack());
    EXPECT_TRUE(notice->messagesStack().empty());
    EXPECT_NEAR(RootY(notice), 200, 1);
}

TEST_F(ChatBannersTest, AFriendRequestWaitsForItsAnswerAndTheNextWaitsForIt) {
    ASSERT_TRUE(friends);
    // Both requests arrive together, one from the chat service's own builder and one written by
    // hand with unquoted keys, so the banner has to read both forms.
    Raise([] {
        Game::onFriendRequestEvent().Raise(RoomServiceChat::FriendRequestJson("00000000000000aa", "Ann"));
        Game::onFriendRequestEvent().Raise("{ sender : \"00000000000000bb\",senderName :\"Bob\"}");
    });
    // Far beyond the 3 s a plain notice stays, which proves that time alone does not dismiss a
    // request.
    Run(10);
    EXPECT_EQ(friends->statusLabel().text(), "Ann " + Loc(LKeys::SENDINGFREIENDREQUEST))
        << "shown until answered";
    EXPECT_EQ(friends->sender(), "00000000000000aa");
    Raise([&] { friends->Accept(); });
    // The flag is read half a second after the answer; Bob's request is expected only after
    // another full second.
    Run(0.5);
    EXPECT_TRUE(friends->respondedToButtons());
    Run(1.0);
    EXPECT_EQ(friends->statusLabel().text(), "Bob " + Loc(LKeys::SENDINGFREIENDREQUEST));
    // Rejecting must release the queue just as accepting did. With nothing left waiting, handling
    // ends.
    Raise([&] { friends->Reject(); });
    Run(2.0);
    EXPECT_FALSE(friends->handlingStack());
}

TEST_F(ChatBannersTest, AGameRequestShowsItsSenderAndRoom) {
    ASSERT_TRUE(games);
    Raise([] {
        // Strict JSON here, and the sender's key is "senderID", where friend requests use
        // "sender".
        Game::onGameRequestEvent().Raise(
            R"({"senderID":"00000000000000cc","senderName":"Cat","roomName":"4321"})");
    });
    Run(1);
    EXPECT_EQ(games->statusLabel().text(), "Cat " + Loc(LKeys::SENTGAMECHALLENGE));
    EXPECT_EQ(games->senderID(), "00000000000000cc");
    Raise([&] { games->Reject(); });
    Run(2);
    EXPECT_FALSE(games->handlingStack());
}

TEST(LenientJsonText, ReadsQuotedAndUnquotedKeys) {
    struct Case {
        const char* json;
        const char* key;
        std::optional<std::string> value;
    };
    // "sender" is also the start of "senderName", so the third case must skip the longer key and
    // return b2. Escaped quotes come back unescaped. A number, a string that never closes and a
    // missing key all give nullopt, not an empty string.
    const Case cases[] = {
        {"{ sender : \"a1\",senderName :\"Ann\"}", "sender", "a1"},
        {"{ sender : \"a1\",senderName :\"Ann\"}", "senderName", "Ann"},
        {R"({"senderName":"B \"x\"","sender":"b2"})", "sender", "b2"},
        {R"({"senderName":"B \"x\"","sender":"b2"})", "senderName", "B \"x\""},
        {"{ sender : 12 }", "sender", std::nullopt},
        {"{ sender : \"open", "sender", std::nullopt},
        {"nothing", "sender", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LenientJsonText(c.json, c.key), c.value) << c.json << " " << c.key;
}

}  // namespace
}  // namespace varn::testing
