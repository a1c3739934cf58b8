// Test fixture: several realtime clients on one in-process room service, all on one simulated
// clock. Each Device records what its listener was told, in order, as short texts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "loopback/InProcessRoomService.h"
#include "sdk/realtime/RealtimeClient.h"

namespace varn::realtime::testing {

// Turns listener callbacks into short texts in order of arrival, so a test can compare a whole
// sequence or look for one entry. Saw() matches whole texts, not parts, so the tests depend on the
// exact wording built here.
class Recorder : public RealtimeListener {
  public:
    std::vector<std::string> seen;
    // Codes of failed requests in order, also present in the texts. Comparing the whole list with
    // one code shows that nothing else failed.
    std::vector<int> failCodes;
    // The latest cause only; each new disconnect overwrites it.
    wire::DisconnectCause cause = wire::DisconnectCause::None;
    std::vector<std::pair<std::uint8_t, wire::Value>> events;

    bool Saw(const std::string& text) const {
        return std::find(seen.begin(), seen.end(), text) != seen.end();
    }
    void OnConnectedToMaster() override { seen.push_back("master"); }
    void OnJoinedLobby() override { seen.push_back("lobby"); }
    void OnCreatedRoom() override { seen.push_back("created"); }
    void OnCreateRoomFailed(int code, const std::string&) override { Fail("createFailed", code); }
    void OnJoinedRoom() override { seen.push_back("joined"); }
    void OnJoinRoomFailed(int code, const std::string&) override { Fail("joinFailed", code); }
    void OnJoinRandomFailed(int code, const std::string&) override { Fail("randomFailed", code); }
    void OnLeftRoom() override { seen.push_back("left"); }
    void OnPlayerEnteredRoom(const RealtimeMember& m) override {
        seen.push_back("entered " + std::to_string(m.actorNumber));
    }
    void OnPlayerLeftRoom(const RealtimeMember& m) override {
        // One callback reports both kinds of departure. "inactive" means the seat is kept for a
        // rejoin, "gone" that it was given up.
        seen.push_back(std::string(m.isInactive ? "inactive " : "gone ") + std::to_string(m.actorNumber));
    }
    void OnMasterClientSwitched(const RealtimeMember& m) override {
        seen.push_back("master " + std::to_string(m.actorNumber));
    }
    void OnPlayerPropertiesUpdate(const RealtimeMember& m, const wire::PropertyTable& changed) override {
        // One text for each changed property, by key only. A test that needs the value reads it
        // from the member.
        for (const auto& [k, v] : changed) seen.push_back("prop " + std::to_string(m.actorNumber) + " " + k);
    }
    void OnEvent(std::uint8_t code, const wire::Value& content, int) override {
        events.emplace_back(code, content);
    }
    void OnOperationFailed(const std::string& op, int code, const std::string&) override {
        Fail("failed " + op, code);
    }
    void OnDisconnected(wire::DisconnectCause c) override {
        cause = c;
        seen.push_back(std::string("disconnected ") + wire::DisconnectCauseName(c));
    }

  private:
    // The four failure callbacks all end here, so failCodes can be checked whichever request
    // failed.
    void Fail(const std::string& what, int code) {
        seen.push_back(what + " " + std::to_string(code));
        failCodes.push_back(code);
    }
};

// One simulated app. The client's listener and log sink point into this object, so it must keep
// its address, which is why the fixture stores devices by unique_ptr.
struct Device {
    std::unique_ptr<RealtimeClient> client;
    Recorder recorder;
    std::vector<std::string> logs;
    bool serviced = true;  // false: the app is in the background and its frame does not run
};

// Holds the clock, the service and the clients. A test first sets config and conditions, then adds
// devices, makes requests and calls Run(). Time moves only in Run(), so a wait of 45 simulated
// seconds involves no real waiting.
class SimulatedRooms : public ::testing::Test {
  protected:
    // The service and every client read this through a callback, so they share one time and see
    // each step at once.
    std::int64_t now = 1000;
    rooms::RoomsConfig config;
    LinkConditions conditions;
    int gameServers = 0;  // 0: one core holds every room; N: a master and N game servers
    std::unique_ptr<InProcessRoomService> service;
    std::vector<std::unique_ptr<Device>> devices;

    void StartService() {
        service = std::make_unique<InProcessRoomService>(
            config, [this] { return now; }, conditions, wire::LogSink{}, gameServers);
    }

    Device& AddDevice(const std::string& nickname, const std::string& appId = "varn",
                      const std::string& version = "1") {
        // The service starts with the first device. This lets a test change the settings
        // beforehand, or reset the service to begin again.
        if (!service) StartService();
        auto d = std::make_unique<Device>();
        d->client = std::make_unique<RealtimeClient>(service->CreateTransport(), [this] { return now; });
        d->client->AddListener(&d->recorder);
        // Taken before the move below empties d. The log sink needs a pointer that stays valid
        // once the vector owns the device.
        Device* raw = d.get();
        d->client->SetLogSink([raw](wire::LogLevel, std::string_view line) { raw->logs.emplace_back(line); });
        AppSettings app;
        app.appId = appId;
        app.gameVersion = version;
        app.userId = "user-" + nickname;
        app.nickname = nickname;
        // This only confirms that connecting has begun; it takes frames from Run() to finish.
        EXPECT_TRUE(d->client->ConnectUsingSettings(app));
        devices.push_back(std::move(d));
        return *devices.back();
    }

    // Runs frames of 16 ms for `ms` of simulated time, servicing every device in the foreground.
    void Run(int ms) {
        const std::int64_t end = now + ms;
        while (now < end) {
            // The last step is cut short so that the clock ends exactly on time: Run(100) makes
            // six steps of 16 ms and one of 4 ms.
            now = std::min(end, now + 16);
            // Clients run before the service, so what a Pump() delivers is read in the next frame
            // at the earliest. A device in the background is passed over while the clock and the
            // service go on, which is how its time-outs come about.
            for (auto& d : devices)
                if (d->serviced) d->client->Service();
            service->Pump();
        }
    }

    Device& Connected(const std::string& nickname) {
        Device& d = AddDevice(nickname);
        Run(conditions.latencyMs * 4 + 300);
        EXPECT_TRUE(d.client->isConnectedAndReady());
        return d;
    }

    // The device's current room; throws (failing the test) when it is in none.
    static const RealtimeRoom& RoomOf(const Device& d) {
        const RealtimeRoom* r = d.client->currentRoom();
        if (!r) throw std::runtime_error("the device is in no room");
        return *r;
    }
    static const RealtimeMember& MemberOf(const Device& d, int actor) {
        const RealtimeMember* m = RoomOf(d).GetMember(actor);
        if (!m) throw std::runtime_error("no member " + std::to_string(actor));
        return *m;
    }

    static wire::Bytes B(const std::string& s) { return wire::Bytes(s.begin(), s.end()); }

    static RoomOptions MatchOptions(std::uint8_t seats, bool visible = true) {
        RoomOptions o;
        o.maxPlayers = seats;
        o.isVisible = visible;
        // The waits in the tests (20000, 31000 and 45000 ms) are chosen around these two times, so
        // changing either value means changing those waits as well.
        o.playerTtlMs = 30000;
        o.emptyRoomTtlMs = 30000;
        o.publishUserId = true;
        return o;
    }
};

}  // namespace varn::realtime::testing
