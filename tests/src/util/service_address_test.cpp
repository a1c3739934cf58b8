// Where the client finds a service: a configured port as it is, or the local daemon's port from
// its ports.json, read as outside input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "src/util/ServiceAddress.h"
#include "tests/src/support/GameTestDevice.h"

namespace varn {
namespace {

// Follows the lookup from a port setting to an address. A port other than zero is taken as
// configured, while zero sends Resolve to the ports file, where it picks the number stored under
// the service's name. ReadPort is the step that judges the file, and it also looks at the lock
// file beside it. The tests build these files in temporary folders, and failures come back as
// results with a message.
TEST(ServiceAddress, AConfiguredPortIsUsedAndPortZeroReadsThePortsFile) {
    testing::TempFolder folder;
    const auto file = ServiceAddressLookup::LocalDaemonPortsFile(folder.path());
    EXPECT_EQ(file, folder.path() / "services" / "ports.json");
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anything reads the file.
    std::ofstream(file) << R"({"rooms": 40123, "http": 40124})";

    struct Case {
        std::string host;
        int port;
        const char* name;
        ServiceAddress expected;
    };
    const Case cases[] = {
        {"10.0.0.5", 8080, "http", {"10.0.0.5", 8080}},
        {"", 0, "http", {"127.0.0.1", 40124}},
        {"127.0.0.1", 0, "rooms", {"127.0.0.1", 40123}},
    };
    // In the first case the file offers 40124 for http, yet 8080 must come back: a configured port
    // leaves the file out of it.
    for (const auto& c : cases) {
        auto address = ServiceAddressLookup::Resolve(c.host, c.port, c.name, file);
        ASSERT_TRUE(address) << address.error().message;
        EXPECT_EQ(address.value(), c.expected) << c.name;
    }
}

// A daemon killed with SIGKILL leaves its ports.json behind; its lock tells a live one apart.
TEST(ServiceAddress, APortsFileIsTrustedOnlyWhileItsDaemonHoldsTheLock) {
    testing::TempFolder folder;
    const auto file = folder.path() / "ports.json";
    std::ofstream(file) << R"({"rooms": 40123})";
    // No lock file at all: an older daemon's folder, trusted as before.
    EXPECT_TRUE(ServiceAddressLookup::ReadPort(file, "rooms"));

    const auto lock = folder.path() / "varnd.lock";
    const int daemonFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(daemonFd, 0);
    // An flock lock belongs to the open file description, not to the process. Another open of the
    // same file in this test therefore conflicts with it just as one from a separate process
    // would.
    ASSERT_EQ(::flock(daemonFd, LOCK_EX | LOCK_NB), 0);  // as the running daemon holds it
    auto live = ServiceAddressLookup::ReadPort(file, "rooms");
    ASSERT_TRUE(live) << live.error().message;
    EXPECT_EQ(live.value(), 40123);

    ::close(daemonFd);  // the daemon is gone, its lock freed, the file left behind
    // The lock file still exists but nobody holds it, and that is what marks the ports as stale. A
    // missing lock file, as in the first check, is accepted.
    auto stale = ServiceAddressLookup::ReadPort(file, "rooms");
    ASSERT_FALSE(stale);
    EXPECT_NE(stale.error().message.find("no longer running"), std::string::npos) << stale.error().message;
}

TEST(ServiceAddress, TheServicesFolderSettingPointsEveryDeviceAtOneDaemon) {
    testing::TempFolder folder;
    ::setenv("VARN_SERVICES_DIR", (folder.path() / "daemon").c_str(), 1);
    // The setting replaces both the folder passed in and its "services" part, so ports.json sits
    // directly in the named folder. The variable belongs to the whole process and is cleared again
    // so that it does not reach other lookups.
    const auto file = ServiceAddressLookup::LocalDaemonPortsFile(folder.path() / "second-player");
    ::unsetenv("VARN_SERVICES_DIR");
    EXPECT_EQ(file, folder.path() / "daemon" / "ports.json");
    ::setenv("VARN_SERVICES_DIR", "", 1);
    EXPECT_EQ(ServiceAddressLookup::LocalDaemonPortsFile(folder.path()),
              folder.path() / "services" / "ports.json");
    ::unsetenv("VARN_SERVICES_DIR");
}

TEST(ServiceAddress, ABadOrMissingPortsFileIsRefusedWithItsName) {
    struct Case {
        const char* name;
        std::string contents;  // empty: no file
        // Zero by default, so a case reads the file unless it sets a port of its own.
        int configuredPort = 0;
    };
    const Case cases[] = {
        {"no file", ""},
        {"not JSON", "rooms=1"},
        {"not an object", "[40124]"},
        {"no such port", R"({"rooms": 40123})"},
        {"port as text", R"({"http": "40124"})"},
        {"port zero", R"({"http": 0})"},
        {"port too large", R"({"http": 70000})"},
        {"fractional port", R"({"http": 40124.5})"},
        {"oversized file", std::string(ServiceAddressLookup::kMaxPortsFileBytes + 1, ' ') + "{}"},
        {"configured port out of range", R"({"http": 40124})", 70000},
    };
    for (const auto& c : cases) {
        // A fresh folder for each case keeps the previous case's file from being read where none
        // should exist.
        testing::TempFolder folder;
        const auto file = folder.path() / "ports.json";
        if (!c.contents.empty()) std::ofstream(file) << c.contents;
        auto address = ServiceAddressLookup::Resolve("127.0.0.1", c.configuredPort, "http", file);
        ASSERT_FALSE(address) << c.name;
        // An error about the file must name it so that the user can find it. In the last case the
        // file holds a usable port, so the refusal comes from the configured 70000, above the
        // highest TCP port of 65535, and no file name is asked for.
        if (c.configuredPort == 0) {
            EXPECT_NE(address.error().message.find(file.string()), std::string::npos) << c.name;
        }
    }
}

}  // namespace
}  // namespace varn
