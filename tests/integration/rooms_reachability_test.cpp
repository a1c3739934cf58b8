// Online play on a machine whose only interface is loopback: what counts is a way to the
// configured service host, and a daemon on this machine is reached over loopback.
#include <gtest/gtest.h>

#include "engine/platform/DeviceServices.h"
#include "src/net/ConnectivityProbe.h"
#include "tests/integration/rooms_support.h"

namespace varn::realtime {
namespace {

using engine::DeviceServices;
using engine::InterfaceAddress;
using engine::NetworkReachability;

TEST(RoomsReachability, ALoopbackOnlyMachineReachesALocalDaemon) {
    Daemon daemon;
    ASSERT_NE(daemon.roomsPort(), 0) << daemon.varnd.failure();
    const std::vector<InterfaceAddress> loopbackOnly = {{"lo", true, true, true, true}};

    struct Case {
        const char* host;
        bool loopback;
    };
    for (const Case& c : std::vector<Case>{{"127.0.0.1", true},
                                           {"127.8.9.10", true},
                                           {"localhost", true},
                                           {"::1", true},
                                           {"", true},
                                           {"128.0.0.1", false},
                                           {"10.0.0.1", false},
                                           {"rooms.example.org", false}}) {
        EXPECT_EQ(DeviceServices::IsLoopbackHost(c.host), c.loopback) << c.host;
        // A remote host still needs an interface of its own.
        EXPECT_EQ(DeviceServices::Classify(loopbackOnly, DeviceServices::IsLoopbackHost(c.host)),
                  c.loopback ? NetworkReachability::ReachableViaLocalAreaNetwork
                             : NetworkReachability::NotReachable)
            << c.host;
    }
    // A loopback interface that is down reaches nothing.
    EXPECT_EQ(DeviceServices::Classify({{"lo", false, false, true, true}}, true),
              NetworkReachability::NotReachable);

    // The device's answer for the skins' host (127.0.0.1), and the probe of the daemon itself.
    TempFolder data("reachability-test");
    DeviceServices device(data.path(), "Varn", "test.varn", "1");
    EXPECT_EQ(device.serviceHost(), "127.0.0.1");
    EXPECT_NE(device.internetReachability(), NetworkReachability::NotReachable);
    EXPECT_TRUE(
        ConnectivityProbe::Reach({ProbeTarget::Kind::Rooms, "127.0.0.1", daemon.roomsPort(), "/", 3.0}));
}

}  // namespace
}  // namespace varn::realtime
