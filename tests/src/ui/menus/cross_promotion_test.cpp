// The cross-promotion window: its picture comes from a real HTTP server on loopback and is
// checked before it is kept; the window is offered on every 7th launch, once per run, and never
// over another window.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/platform/DeviceServices.h"
#include "engine/ui/Image.h"
#include "sdk/http/PictureFetch.h"
#include "src/backend/BackendManager.h"
#include "tests/src/ui/menus/MenuTestDevice.h"

namespace varn::testing {
namespace {

// Opened in binary so that the bytes compare exactly on each platform. A file that can't be opened
// gives an empty string, not an error.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Read from disk on first use and then shared. The server's threads and the test's thread may both
// call it, which a function's static allows.
const std::string& Png() {
    static const std::string bytes = FileBytes(std::string(VARN_SOURCE_DIR) + "/assets/ui/circle.png");
    return bytes;
}

// Pictures and non-pictures on loopback; counts what was asked.
class PictureServer {
  public:
    // Registers the routes, binds, then starts the listening thread. Handlers that count or delay
    // capture this, so the object has to stay where it was built.
    PictureServer() {
        _server.Get("/promo.png", [this](const httplib::Request&, httplib::Response& res) {
            // Counted before the sleep, so a test can see that the request has arrived while the
            // answer is still held back.
            ++hits;
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
            res.set_content(Png(), "image/png");
        });
        _server.Get("/photo.jpg", [](const httplib::Request&, httplib::Response& res) {
            // The four bytes a JPEG commonly starts with, then filler: 104 bytes that no decoder
            // would accept. The content type carries a parameter, which must not get the picture
            // refused.
            res.set_content(std::string("\xFF\xD8\xFF\xE0", 4) + std::string(100, 'j'),
                            "image/jpeg; charset=x");
        });
        _server.Get("/page.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>not a picture</html>", "text/html");
        });
        // The header claims a PNG and the body is HTML, so a check of the content type alone would
        // let it through.
        _server.Get("/lying.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html>says png</html>", "image/png");
        });
        // Starts as a real PNG and goes 2 MiB past it, so its size is what gets it refused under
        // the 1 MiB limit of the test below.
        _server.Get("/huge.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Png() + std::string(2 * 1024 * 1024, '\0'), "image/png");
        });
        _server.Get("/endless.png", [](const httplib::Request&, httplib::Response& res) {
            // No length: the reader has to stop by itself.
            res.set_chunked_content_provider("image/png", [](std::size_t offset, httplib::DataSink& sink) {
                // offset is the number of bytes sent so far, so the real PNG goes out once, at the
                // front, and the start of the stream looks valid.
                if (offset == 0) sink.write(Png().data(), Png().size());
                const std::string block(64 * 1024, '\0');
                sink.write(block.data(), block.size());
                // Returning false ends the stream. At 64 KiB a call that takes about 128 calls, so
                // a reader that fails to stop can't keep the server busy forever.
                return offset < 8 * 1024 * 1024;
            });
        });
        // Answers with a developer page for one id and with an empty result otherwise, so a test
        // that gets the page has also shown that the right id was sent.
        _server.Get("/lookup", [](const httplib::Request& req, httplib::Response& res) {
            if (req.get_param_value("id") != "varn-main-ios-001") {
                res.set_content(R"({"resultCount": 0, "results": []})", "application/json");
                return;
            }
            res.set_content(
                R"({"resultCount": 1, "results": [{"artistViewUrl": "https://store.example.org/developer/varn"}]})",
                "application/json");
        });
        // Leads to a picture that would be accepted, so a refusal here comes from the redirect
        // itself.
        _server.Get("/moved.png",
                    [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/promo.png"); });
        // Binding comes before the thread starts, so the port is known to Url(). Listening blocks,
        // hence the thread; the wait below keeps the destructor from calling stop() on a server
        // that isn't running yet.
        port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        while (!_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~PictureServer() {
        // stop() makes the listening call return. Joining first would wait forever, and destroying
        // an unjoined thread would end the process.
        _server.stop();
        _thread.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    int port = 0;
    // Raised by /promo.png alone; requests for the other routes leave it at 0.
    std::atomic<int> hits{0};
    std::atomic<int> delayMs{0};

  private:
    httplib::Server _server;
    std::thread _thread;
};

TEST(PictureFetch, OnlyAPngOrJpegWithinTheLimitIsKept) {
    PictureServer server;
    struct Case {
        std::string url;
        const char* extension;  // empty: refused
    };
    // The refused rows each fail differently: wrong type, false type, too long, no declared
    // length, redirect, 404, two other schemes, no host, and a port where nothing is expected to
    // listen.
    const Case cases[] = {
        {server.Url("/promo.png"), ".png"}, {server.Url("/photo.jpg"), ".jpg"},
        {server.Url("/page.png"), ""},      {server.Url("/lying.png"), ""},
        {server.Url("/huge.png"), ""},      {server.Url("/endless.png"), ""},
        {server.Url("/moved.png"), ""},     {server.Url("/missing.png"), ""},
        {"ftp://127.0.0.1/promo.png", ""},  {"file:///etc/passwd", ""},
        {"http:///promo.png", ""},          {"http://127.0.0.1:1/promo.png", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto picture = http::FetchPicture(c.url, {1024 * 1024, 2000});
        // The extension is wrapped in a string so that text is compared, not pointers. The error
        // is read only when the fetch failed.
        EXPECT_EQ(picture.ok(), std::string(c.extension) != "") << (picture ? "" : picture.error().message);
        if (picture) {
            EXPECT_EQ(picture.value().extension, c.extension);
            EXPECT_FALSE(picture.value().bytes.empty());
        }
    }
}

// A device on its launch `launchesBefore + 1` whose title data promotes a game.
struct PromotionMenu {
    // The order of these three members matters: the core's seed needs the server's port, and the
    // device needs the core. They are destroyed in reverse, so the device goes first.
    PictureServer server;
    BackendCore core;
    MenuTestDevice d;
    // The promotion is stored as JSON text inside the title data, hence the dump().
    explicit PromotionMenu(int launchesBefore, const std::string& picturePath = "/promo.png")
        : core(Seed(
              {{"crosspromotiondata", nlohmann::json{{"showad", true},
                                                     {"picurlandroid", server.Url(picturePath)},
                                                     {"androidappurl", "https://games.example.org/blanks"}}
                                          .dump()}})),
          d(&core, Options(launchesBefore)) {}
    static MenuDeviceOptions Options(int launchesBefore) {
        MenuDeviceOptions options;
        // Stored before the boot, which counts the new launch itself: 6 here makes this the 7th.
        // The value is captured by copy because the lambda runs after Options() has returned.
        options.beforeBoot = [launchesBefore] { PlayerPreference::SetLaunchCount(launchesBefore); };
        return options;
    }
    // Real time for the download's thread, game time for the menu.
    bool WaitFor(const std::function<bool()>& condition, double seconds) {
        // Each turn is one game step plus at least 5 ms of real time: 4.5 seconds are about 270
        // steps and 1.35 real seconds or more.
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            if (condition()) return true;
            d.Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One last look, since the final step may have met the condition.
        return condition();
    }
    bool promoted() { return d.WindowOpen(UIWindows::KuzoAdsWindow); }
    // A missing node or image gives a readable text, so a comparison fails with a message instead
    // of a crash.
    std::string banner() {
        engine::Node* node = d.Find("Canvas/KuzoAdsWindow/Panel/Frame/Banner");
        engine::Image* image = node ? node->GetComponent<engine::Image>() : nullptr;
        return image ? image->sprite() : "<no banner>";
    }
};

TEST(MenuCrossPromotion, OfferedOnTheSeventhLaunchOnceWithTheDownloadedPicture) {
    PromotionMenu m(6);
    m.d.FirstLaunchToMainMenu("Promoted");
    ASSERT_TRUE(m.WaitFor([&] { return m.promoted(); }, 8)) << "3 s after the set-up, once the picture is in";
    EXPECT_EQ(m.banner(), "data:downloads/crosspromotion-1.png");
    // The file on disk must match what was served, byte for byte.
    EXPECT_EQ(FileBytes((m.d.app->dataDir() / "downloads" / "crosspromotion-1.png").string()), Png());
    m.d.Run(1.0);
    m.d.Tap("Canvas/KuzoAdsWindow/Panel/CheckOutButton");
    m.d.Run(1.0);
    EXPECT_FALSE(m.promoted());
    EXPECT_EQ(m.d.app->device().lastOpenedURL(), "https://games.example.org/blanks");
    // Once per run: a later check asks for nothing.
    m.d.With([&] { m.d.menu()->CheckForKuzoAds(); });
    // A condition that never holds makes this a plain wait, long enough in real time for a second
    // request to reach the server.
    m.WaitFor([] { return false; }, 1);
    EXPECT_FALSE(m.promoted());
    EXPECT_EQ(m.server.hits.load(), 1);
}

TEST(MenuCrossPromotion, NotOfferedOnOtherLaunchesForABadPictureOrOverAnotherWindow) {
    struct Case {
        const char* name;
        int launchesBefore;
        const char* picture;
        int hits;
    };
    // Launches 8 and 1 are not multiples of 7, so nothing is asked for. Launches 14 and 21 are,
    // but their routes don't count hits; there the closed window is the proof.
    const Case cases[] = {{"eighth launch", 7, "/promo.png", 0},
                          {"first launch", 0, "/promo.png", 0},
                          {"not a picture", 13, "/page.png", 0},
                          {"too large", 20, "/huge.png", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PromotionMenu m(c.launchesBefore, c.picture);
        m.d.FirstLaunchToMainMenu("Promoted");
        // The result is dropped on purpose: the wait ends early if the window opens, and the next
        // line reports it.
        m.WaitFor([&] { return m.promoted(); }, 4.5);
        EXPECT_FALSE(m.promoted());
        EXPECT_EQ(m.server.hits.load(), c.hits);
    }
    // The picture arrives while the rules window is up: the promotion waits for no one.
    PromotionMenu m(13);
    // Holds the answer back for 600 ms, which leaves a gap between the counted request and the
    // picture in which to open the rules window.
    m.server.delayMs = 600;
    m.d.FirstLaunchToMainMenu("Promoted");
    ASSERT_TRUE(m.WaitFor([&] { return m.server.hits.load() == 1; }, 6));
    m.d.With([&] { m.d.menu()->ShowGameRulesWindow(); });
    // The banner leaving its placeholder sprite tells that the download has been taken in; the
    // exact sprite is checked at the end.
    ASSERT_TRUE(m.WaitFor([&] { return m.banner() != "ui/card.png"; }, 6));
    m.d.Run(1.0);
    EXPECT_TRUE(m.d.WindowOpen(UIWindows::GameRulesWindow));
    EXPECT_FALSE(m.promoted());
    EXPECT_EQ(m.banner(), "data:downloads/crosspromotion-1.png") << "the picture is kept all the same";
}

TEST(MenuStorePages, TheDeveloperPageIsLookedUpAndOpenedOnlyWhenAsked) {
    // Launch 2, so no promotion gets in the way of the store pages.
    PromotionMenu m(1);
    m.d.FirstLaunchToMainMenu("Shopper");
    EXPECT_EQ(m.d.With([] { return BackendManager::instance()->guestname; }), "Shopper")
        << "the name typed at the guest login";
    IntroScreenUIController& menu = *m.d.menu();
    EXPECT_EQ(menu.iosDeveloperUrl(), "") << "no lookup service is configured";
    // The server's root without a trailing slash; the request still has to arrive at /lookup.
    menu.appStoreLookupAddress = m.server.Url("");
    m.d.With([&] { menu.GetIosMoreGamesURL(false); });
    ASSERT_TRUE(m.WaitFor([&] { return !menu.iosDeveloperUrl().empty(); }, 3));
    EXPECT_EQ(menu.iosDeveloperUrl(), "https://store.example.org/developer/varn");
    EXPECT_EQ(m.d.app->device().lastOpenedURL(), "") << "found, not opened";
    // True also opens the page. The last opened address was still empty until here, so the wait
    // below can't end on an older one.
    m.d.With([&] { menu.GetIosMoreGamesURL(true); });
    ASSERT_TRUE(m.WaitFor([&] { return !m.d.app->device().lastOpenedURL().empty(); }, 3));
    EXPECT_EQ(m.d.app->device().lastOpenedURL(), "https://store.example.org/developer/varn");

    m.d.With([&] { menu.ShowMoreGamesWindow(); });
    EXPECT_EQ(m.d.app->device().lastOpenedURL(),
              "https://store.example.org/store/apps/dev?id=varn-studio-example");
    // The download itself succeeds, so the failure has to come from reading the body as JSON.
    auto json = http::FetchJson(m.server.Url("/promo.png"));
    EXPECT_FALSE(json.ok()) << "a picture is not JSON";
}

}  // namespace
}  // namespace varn::testing
