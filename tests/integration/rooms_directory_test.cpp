// Two real daemons whose room services share one room directory in a real redis-server: a
// private code created through one is found through the other, and is free again once its
// daemon stops.
#include <gtest/gtest.h>

#include "tests/integration/rooms_support.h"
#include "tests/services/redis/support/RedisTestServer.h"

namespace varn::realtime {
namespace {

wire::RoomOptionsData FourSeats() {
    wire::RoomOptionsData o;
    o.maxPlayers = 4;
    return o;
}

std::string LastRefusal(const RawSession& s) {
    for (auto it = s.got.rbegin(); it != s.got.rend(); ++it)
        if (const auto* f = std::get_if<wire::OpFailed>(&*it))
            return std::to_string(f->code) + " " + f->message;
    return "";
}

TEST(RoomsDirectory, APrivateCodeCreatedOnOneDaemonIsFoundThroughTheOther) {
    std::string why;
    auto redis = redis::test::RedisTestServer::Start(why);
    if (!redis) GTEST_SKIP() << "no Redis for this test: " << why;
    Daemon a({"--rooms-directory", redis->Url()}), b({"--rooms-directory", redis->Url()});
    ASSERT_GT(a.roomsPort(), 0) << a.varnd.failure();
    ASSERT_GT(b.roomsPort(), 0) << b.varnd.failure();
    RawSession alice(a.roomsPort()), bob(b.roomsPort());
    ASSERT_TRUE(alice.Hello("alice"));
    ASSERT_TRUE(bob.Hello("bob"));

    alice.Send(wire::CreateRoom{"Q9X4", FourSeats()});
    ASSERT_TRUE(alice.Pump(3000, [&] { return alice.Count<wire::JoinedRoom>() > 0; }));
    bob.Send(wire::JoinRoom{"Q9X4", 0, {}});
    ASSERT_TRUE(bob.Pump(3000, [&] { return !bob.Failures(OpOf<wire::JoinRoom>()).empty(); }));
    const std::string where = "on game server 127.0.0.1:" + std::to_string(a.roomsPort());
    EXPECT_NE(LastRefusal(bob).find(where), std::string::npos) << LastRefusal(bob);
    bob.Send(wire::CreateRoom{"Q9X4", FourSeats()});
    ASSERT_TRUE(bob.Pump(3000, [&] { return !bob.Failures(OpOf<wire::CreateRoom>()).empty(); }));
    EXPECT_EQ(bob.Failures(OpOf<wire::CreateRoom>()).back(), wire::ResultCode::RoomNameTaken)
        << LastRefusal(bob);

    // A daemon that stops leaves the directory at once: the code is free through the other.
    a.varnd.Stop(SIGTERM);
    bob.Send(wire::CreateRoom{"Q9X4", FourSeats()});
    EXPECT_TRUE(bob.Pump(3000, [&] { return bob.Count<wire::JoinedRoom>() > 0; })) << LastRefusal(bob);
}

TEST(RoomsDirectory, AnUnreachableDirectoryStopsTheStartWithoutShowingItsPassword) {
    Daemon d({"--rooms-directory", "redis://:dir-secret-31@127.0.0.1:1"});
    EXPECT_LE(d.roomsPort(), 0);
    EXPECT_NE(d.varnd.output().find("Redis at 127.0.0.1:1/0"), std::string::npos) << d.varnd.output();
    EXPECT_EQ(d.varnd.output().find("dir-secret-31"), std::string::npos) << d.varnd.output();
}

}  // namespace
}  // namespace varn::realtime
