// Support for the backend client tests: the real backend core on a temporary SQLite file (seeded
// like the daemon seeds it), devices (Apps on a simulated clock) whose BackendManager talks to
// that core through the in-process transport, and a record of the requests each device sent.
//
// The devices use the repository's assets, seen through a folder of links that adds one small
// layout holding only the BackendManager and the SoundManager, so that these tests depend on
// nothing else of the boot scene.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/SimulatedClock.h"
#include "engine/app/App.h"
#include "engine/app/SingleInstance.h"
#include "engine/audio/SilentAudio.h"
#include "engine/platform/DeviceServices.h"
#include "loopback/InProcessBackendTransport.h"
#include "services/backend/BackendService.h"
#include "services/backend/SqliteBackendStore.h"
#include "services/backend/TitleSeed.h"
#include "src/backend/BackendManager.h"
#include "src/player/PlayerPreference.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn::testing {

using nlohmann::json;

constexpr const char* kTitleId = "VARN";       // the backend title id of every skin
constexpr int64_t kNowMs = 1'797'847'200'000;  // 2026-12-21T10:00:00Z, a Monday

// The repository's assets plus layouts/BackendTest.json; made once per test process.
inline const std::filesystem::path& BackendTestAssets() {
    static const TempFolder folder;
    static const std::filesystem::path root = [] {
        const auto real = std::filesystem::path(VARN_SOURCE_DIR) / "assets";
        const auto dir = folder.path() / "assets";
        std::filesystem::create_directories(dir / "layouts");
        for (const auto& entry : std::filesystem::directory_iterator(real))
            if (entry.path().filename() != "layouts")
                std::filesystem::create_directory_symlink(entry.path(), dir / entry.path().filename());
        std::ofstream(dir / "layouts" / "BackendTest.json")
            << R"({"nodes": [{"name": "BackendManager", "components": [{"type": "BackendManager"}]},)"
               R"( {"name": "SoundManager", "components": [{"type": "SoundManager"}]}]})";
        return dir;
    }();
    return root;
}

// The title seed of the daemon, with some values replaced or removed (an empty text removes).
inline backend::TitleSeed Seed(const std::map<std::string, std::string>& changes = {}) {
    auto seed = backend::LoadTitleSeedFile(std::string(VARN_SOURCE_DIR) + "/assets/backend/title-seed.json");
    EXPECT_TRUE(seed) << seed.error().message;
    backend::TitleSeed out = seed ? seed.value() : backend::TitleSeed{};
    for (const auto& [key, value] : changes) {
        if (value.empty())
            out.titleData.erase(key);
        else
            out.titleData[key] = value;
    }
    return out;
}

// The backend core over a real SQLite file.
struct BackendCore {
    // `configure` changes the service's settings last (the voice tokens' key, a real clock).
    explicit BackendCore(const backend::TitleSeed& seed = Seed(), std::string titleId = kTitleId,
                         const std::function<void(backend::BackendServiceConfig&)>& configure = {}) {
        auto store = backend::SqliteBackendStore::Open((folder.path() / "backend.db").string());
        EXPECT_TRUE(store) << store.error().message;
        auto seeded = backend::SeedTitleOnce(*store.value(), titleId, seed, kNowMs);
        EXPECT_TRUE(seeded) << seeded.error().message;
        backend::BackendServiceConfig config;
        config.titleId = std::move(titleId);
        config.clock = [] { return kNowMs; };
        if (configure) configure(config);
        auto created = backend::BackendService::Create(std::move(store).value(), config);
        EXPECT_TRUE(created) << created.error().message;
        service = std::move(created).value();
    }

    // A session of its own for an account, to look at what the client left there.
    std::string Ticket(const std::string& customId, bool create = false) {
        auto answer = service->Handle(
            "login", {{"titleId", kTitleId}, {"customId", customId}, {"createAccount", create}}, "");
        return answer.ok() ? answer.body["sessionTicket"].get<std::string>() : std::string();
    }
    json Call(const std::string& operation, const json& body, const std::string& ticket) {
        return service->Handle(operation, body, ticket).body;
    }
    // The account's own player data values by key.
    std::map<std::string, std::string> PlayerData(const std::string& ticket) {
        std::map<std::string, std::string> out;
        const json body = Call("player-data/get", json::object(), ticket);
        if (!body.contains("data") || !body["data"].is_object()) return out;
        for (const auto& [key, record] : body["data"].items()) out[key] = record["value"].get<std::string>();
        return out;
    }

    TempFolder folder;
    std::unique_ptr<backend::BackendService> service;
};

// Every request a device sent: operation and body, in order.
struct RequestLog {
    std::vector<std::pair<std::string, json>> requests;
    std::size_t Count(const std::string& operation) const {
        std::size_t n = 0;
        for (const auto& r : requests) n += r.first == operation;
        return n;
    }
    // Player data writes that carried `key`.
    std::size_t Writes(const std::string& key) const {
        std::size_t n = 0;
        for (const auto& [operation, body] : requests)
            n += operation == "player-data/update" && body.contains("data") && body["data"].contains(key);
        return n;
    }
};

// The in-process transport, with each request written down first.
class RecordingTransport final : public backend::BackendTransport {
  public:
    RecordingTransport(backend::BackendService& service, std::shared_ptr<RequestLog> log)
        : _inner(service), _log(std::move(log)) {}
    void Send(std::string operation, json body, std::string ticket,
              std::function<void(Result<backend::TransportAnswer>)> done) override {
        _log->requests.emplace_back(operation, body);
        _inner.Send(std::move(operation), std::move(body), std::move(ticket), std::move(done));
    }

  private:
    backend::InProcessBackendTransport _inner;
    std::shared_ptr<RequestLog> _log;
};

struct BackendDeviceOptions {
    std::filesystem::path dataDir;  // empty: a fresh folder (a new device)
    bool connectTransport = true;   // false: the manager finds the backend as the game does
};

// A device with a BackendManager, the first-launch preferences and a network.
struct BackendDevice {
    explicit BackendDevice(
        BackendCore* core, BackendDeviceOptions options = {},
        std::shared_ptr<varn::SimulatedClock> sharedClock = std::make_shared<varn::SimulatedClock>())
        : clock(std::move(sharedClock)), app(Options(options, clock, folder)) {
        engine::ScopedCurrentApp current(app);
        app.device().SetReachabilityOverride(engine::NetworkReachability::ReachableViaLocalAreaNetwork);
        PlayerPreference::SetupGamePreferenceOnFirstLaunch();
        if (core && options.connectTransport)
            BackendManager::UseTransport(app, std::make_unique<RecordingTransport>(*core->service, requests));
        app.scenes().LoadScene("BackendTest");
        Step();
    }

    static engine::AppOptions Options(const BackendDeviceOptions& options,
                                      std::shared_ptr<varn::SimulatedClock> clock, const TempFolder& folder) {
        engine::AppOptions app;
        app.dataDir = options.dataDir.empty() ? folder.path() / "data" : options.dataDir;
        app.assetsDir = BackendTestAssets();
        app.clock = std::move(clock);
        return app;
    }

    void Step(double dt = 1.0 / 60) {
        clock->Advance(dt);
        app.RunFrame();
    }
    // Enough frames for a request, the requests its answer starts, and theirs.
    void Settle(int frames = 6) {
        for (int i = 0; i < frames; ++i) Step();
    }
    BackendManager& manager() {
        auto* m = engine::SingleInstance<BackendManager>::Get(app);
        EXPECT_NE(m, nullptr);
        return *m;
    }
    void SetOnline(bool online) {
        app.device().SetReachabilityOverride(online
                                                 ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                                 : engine::NetworkReachability::NotReachable);
    }
    std::string deviceId() {
        auto id = app.device().deviceUniqueIdentifier();
        EXPECT_TRUE(id);
        return id ? id.value() : std::string();
    }
    std::filesystem::path dataDir() const { return app.dataDir(); }

    TempFolder folder;
    std::shared_ptr<RequestLog> requests = std::make_shared<RequestLog>();
    std::shared_ptr<varn::SimulatedClock> clock;
    engine::App app;
};

// How many coin sounds the device's silent player has played.
inline std::size_t CoinJingles(engine::App& app) {
    std::size_t n = 0;
    for (const auto& play : dynamic_cast<engine::SilentAudio&>(app.audio()).plays())
        n += play.clip.find("CoinJingle") != std::string::npos;
    return n;
}

// A device that has logged in as a guest, with the login's answers processed.
inline void LogIn(BackendDevice& device) {
    engine::ScopedCurrentApp current(device.app);
    device.manager().Login(LoginType::Guest);
    device.Settle();
    ASSERT_TRUE(device.manager().loggedInToCurrentSession());
}

}  // namespace varn::testing
