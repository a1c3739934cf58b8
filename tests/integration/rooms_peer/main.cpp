// varn_rooms_peer: a client process for the room integration tests. It connects to the room
// service on 127.0.0.1:PORT, joins ROOM, waits until the room holds MEMBERS members, sends
// "PickedAnswer" to all with its nickname, and prints every call it receives as
// "call <sender> <nickname>". It exits 0 once it has heard from every member, 1 after 20 s.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "sdk/realtime/EnetTransport.h"
#include "sdk/realtime/RealtimeClient.h"

using namespace varn::realtime;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: varn_rooms_peer PORT ROOM MEMBERS NICKNAME\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const std::string room = argv[2];
    const int members = std::atoi(argv[3]);
    const std::string nickname = argv[4];
    auto clock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    RealtimeClient client(std::make_unique<EnetTransport>(EnetEndpoint{"127.0.0.1", port}), clock);
    struct Listener : RealtimeListener {
        RealtimeClient* client;
        std::string room;
        void OnConnectedToMaster() override { client->JoinRoom(room); }
        void OnJoinRoomFailed(int code, const std::string& message) override {
            std::printf("joinFailed %d %s\n", code, message.c_str());
            std::fflush(stdout);
            std::exit(1);
        }
    } listener;
    listener.client = &client;
    listener.room = room;
    client.AddListener(&listener);
    int heard = 0;
    client.RegisterRpc(1, "PickedAnswer", [&](const RpcInfo& info, const varn::wire::ValueList& args) {
        std::printf("call %d %s\n", info.senderActor, args.empty() ? "" : args[0].Describe().c_str());
        std::fflush(stdout);
        ++heard;
    });
    AppSettings app;
    app.nickname = nickname;
    app.userId = nickname;
    client.ConnectUsingSettings(app);
    bool sent = false;
    const auto deadline = clock() + 20000;
    while (clock() < deadline) {
        client.Service();
        if (!sent && client.inRoom() && client.room().memberCount() >= members) {
            client.Rpc(1, "PickedAnswer", RpcTarget::All, {nickname});
            sent = true;
        }
        if (sent && heard >= members) {
            client.LeaveRoom();
            for (int i = 0; i < 20; ++i) {
                client.Service();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            client.Disconnect();
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::printf("timeout\n");
    return 1;
}
