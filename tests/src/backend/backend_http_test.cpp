// The game's own way to the backend: no transport given, the skin's port 0, the local daemon's
// ports.json, and HTTP on loopback to the real service, answered on the frame loop.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "services/backend/HttpBackendServer.h"
#include "src/player/PlayerProfile.h"
#include "tests/src/backend/BackendTestSupport.h"

namespace varn {
namespace {

void WritePorts(const std::filesystem::path& dataDir, int httpPort) {
    const auto file = ServiceAddressLookup::LocalDaemonPortsFile(dataDir);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "{\"rooms\": 1, \"http\": " << httpPort << "}";
}

// Runs frames until `done` holds; the answers come from another thread, so real time passes.
bool RunUntil(testing::BackendDevice& device, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        device.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(BackendOverHttp, TheLocalDaemonIsFoundThroughItsPortsFileAlsoAfterItMoved) {
    testing::BackendCore core;
    auto server =
        std::make_unique<backend::HttpBackendServer>(*core.service, backend::HttpBackendServerConfig{});
    ASSERT_TRUE(server->Start());
    std::unique_ptr<backend::HttpBackendServer>
        moved;  // outlives the device, which closes its connection first
    testing::BackendDeviceOptions options;
    options.connectTransport = false;
    testing::BackendDevice device(nullptr, options);
    engine::ScopedCurrentApp current(device.app);
    WritePorts(device.dataDir(), server->port());
    std::vector<bool> setups;
    auto sub =
        BackendManager::onBackendSetupCompleteEvent().Subscribe([&](bool ok) { setups.push_back(ok); });

    device.manager().Login(LoginType::Guest);
    ASSERT_TRUE(RunUntil(device, [&] { return !setups.empty(); }));
    EXPECT_EQ(setups, std::vector<bool>{true});
    const std::string accountId = PlayerProfile::backendID();
    EXPECT_FALSE(accountId.empty());
    // The writes that the login started reach the service too.
    ASSERT_TRUE(RunUntil(device, [&] { return device.manager().pendingRequests() == 0; }));
    EXPECT_EQ(core.PlayerData(core.Ticket(device.deviceId().substr(0, 30))).count("achievements"), 1u);

    // A new daemon on another port: the next login reads the new ports.json and leaves the old
    // address (whose server then stops without waiting on our kept-alive connection).
    moved = std::make_unique<backend::HttpBackendServer>(*core.service, backend::HttpBackendServerConfig{});
    ASSERT_TRUE(moved->Start());
    WritePorts(device.dataDir(), moved->port());
    setups.clear();
    device.manager().Login(LoginType::Guest);
    ASSERT_TRUE(RunUntil(device, [&] { return !setups.empty(); }));
    EXPECT_EQ(setups, std::vector<bool>{true});
    EXPECT_EQ(PlayerProfile::backendID(), accountId);
    EXPECT_FALSE(device.manager().isNewAccount());
    ASSERT_TRUE(RunUntil(device, [&] { return device.manager().pendingRequests() == 0; }));
    server.reset();
}

}  // namespace
}  // namespace varn
