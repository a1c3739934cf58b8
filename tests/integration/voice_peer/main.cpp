// varn_voice_peer: one player of the voice integration tests, as its own process. It logs in to
// the backend by custom id, enters ROOM on the room service (creating it with --create), asks
// the backend for voice tokens, logs in to the voice service and joins the room's channel, with
// SDL's audio devices (the dummy driver in tests): the microphone fed a sine of --tone Hz, the
// speakers recorded. Once --expect participants are in the channel it runs --seconds more and
// writes what the speakers played to --record (raw 16-bit 48 kHz mono). It prints one line per
// event: "account ID", "ready", "added USER", "removed USER", "mic-muted USER" (when its microphone is
// muted), "leaving",
// "counters ...", "done".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/http/HttpJsonClient.h"
#include "sdk/realtime/EnetTransport.h"
#include "sdk/realtime/RealtimeClient.h"
#include "sdk/voice/NetworkVoiceTransport.h"
#include "sdk/voice/VoiceAudio.h"
#include "sdk/voice/VoiceClient.h"
#include "sdk/voice/VoiceTokenSource.h"
#include "tests/sdk/voice/Tones.h"

using namespace varn;

namespace {

// Milliseconds on a monotonic clock, so a change of the wall clock can't stretch or cut the
// deadlines measured with it. RealtimeClient is given this same function as its clock.
int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Each line is flushed at once: stdout into a pipe is block-buffered, and a reader waiting for
// "ready" would otherwise see nothing until the process exits.
void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Ends the whole process from wherever it is called, callbacks included. std::exit doesn't unwind
// main, so the locals there are not destroyed, and no recording is written.
[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "voice_peer: %s\n", why.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    // Options with a default. --record and --mute-user are left out on purpose of this map, so
    // that count() later tells whether they were given.
    std::map<std::string, std::string> a = {
        {"--seconds", "3"}, {"--expect", "4"}, {"--loss", "0"}, {"--jitter", "0"}, {"--leave-after", "0"}};
    std::vector<std::string> switches;
    // Only the two switches stand alone; any other word takes the next argument as its value,
    // whatever it looks like. With "--tone --room r" the tone becomes "--room", and "r" is then a
    // name with no value, which fails.
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--create" || k == "--mute-mic")
            switches.push_back(k);
        else if (i + 1 < argc)
            a[k] = argv[++i];
        else
            Fail("a value is missing after " + k);
    }
    auto has = [&](const char* s) {
        return std::find(switches.begin(), switches.end(), s) != switches.end();
    };
    // Checked before the lookups below, because operator[] on the map would quietly insert an
    // empty string for an option that was not given.
    for (const char* required : {"--http", "--rooms", "--voice", "--custom-id", "--room", "--tone"})
        if (!a.count(required)) Fail(std::string("missing ") + required);
    const int httpPort = std::atoi(a["--http"].c_str());
    const std::string room = a["--room"];
    const double tone = std::atof(a["--tone"].c_str());
    const int expect = std::atoi(a["--expect"].c_str());

    // Backend login.
    http::HttpClientConfig hc;
    hc.port = httpPort;
    http::HttpJsonClient backend(hc);
    auto login = backend.Post("/v1/login",
                              {{"titleId", "VARN"}, {"customId", a["--custom-id"]}, {"createAccount", true}});
    if (!login || login.value().status != 200) Fail("backend login failed");
    const std::string account = login.value().body["accountId"];
    const std::string ticket = login.value().body["sessionTicket"];
    Say("account " + account);

    // The room.
    realtime::RealtimeClient rooms(std::make_unique<realtime::EnetTransport>(realtime::EnetEndpoint{
                                       "127.0.0.1", uint16_t(std::atoi(a["--rooms"].c_str()))}),
                                   SteadyMs);
    // Turns room events into the next step: connected leads to create or join. A failed join only
    // notes a time in retryAt, and the loop below makes the new attempt.
    struct Listener : realtime::RealtimeListener {
        realtime::RealtimeClient* client = nullptr;
        std::string room;
        bool create = false;
        int64_t retryAt = 0;
        bool entered = false;
        void OnConnectedToMaster() override {
            if (entered) return;  // leaving the room at the end comes back here
            entered = true;
            if (create)
                client->CreateRoom(room, {});
            else
                client->JoinRoom(room);
        }
        // A joiner may arrive before the creating process has made the room, so this failure is
        // expected and tried again 100 ms later. A failed creation, in contrast, ends the process.
        void OnJoinRoomFailed(int, const std::string&) override { retryAt = SteadyMs() + 100; }
        void OnCreateRoomFailed(int code, const std::string& message) override {
            Fail("cannot create the room: " + std::to_string(code) + " " + message);
        }
    } listener;
    // The pointer has to be set before connecting, since OnConnectedToMaster uses it without a
    // check.
    listener.client = &rooms;
    listener.room = room;
    listener.create = has("--create");
    rooms.AddListener(&listener);
    realtime::AppSettings app;
    app.userId = account;
    app.nickname = a["--custom-id"];
    rooms.ConnectUsingSettings(app);
    // One limit of 20 s for both waits: getting into the room here, and the channel filling up in
    // the main loop. It is not restarted in between.
    const int64_t deadline = SteadyMs() + 20'000;
    while (!rooms.inRoom()) {
        if (SteadyMs() > deadline) Fail("never got into the room");
        rooms.Service();
        // Zero means no retry is due. It is cleared before JoinRoom, so that another failure can
        // set a new time without being overwritten.
        if (listener.retryAt && SteadyMs() >= listener.retryAt) {
            listener.retryAt = 0;
            rooms.JoinRoom(room);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // Voice.
    voice::NetworkConditions conditions;
    conditions.lossPercent = std::atof(a["--loss"].c_str());
    conditions.jitterMs = std::atoi(a["--jitter"].c_str());
    // Seeding from the account gives the peers differing loss and jitter sequences, rather than
    // the same packets dropped for all of them.
    conditions.seed = std::hash<std::string>()(account);
    voice::VoiceClient client(std::make_unique<voice::NetworkVoiceTransport>(
        "127.0.0.1", std::atoi(a["--voice"].c_str()), conditions));
    client.onParticipantAdded = [](const voice::VoiceParticipant& p) {
        Say("added " + p.user);
        if (p.micMuted) Say("mic-muted " + p.user);
    };
    client.onParticipantRemoved = [](const voice::VoiceParticipant& p) { Say("removed " + p.user); };
    client.onParticipantUpdated = [](const voice::VoiceParticipant& p) {
        if (p.micMuted) Say("mic-muted " + p.user);
    };
    voice::VoiceTokenSource tokens("127.0.0.1", httpPort, ticket);
    auto loginToken = tokens.LoginToken();
    if (!loginToken) Fail(loginToken.error().message);
    bool joined = false;
    // The steps chain through callbacks: login accepted, join token fetched, channel joined, then
    // `joined` lets the main loop go on. The lambdas refer to locals of main, which outlive the
    // loop that services the client.
    client.Login(account, loginToken.value(), [&](bool ok, const std::string& error) {
        if (!ok) Fail("voice login: " + error);
        auto joinToken = tokens.JoinToken(room);
        if (!joinToken) Fail(joinToken.error().message);
        client.JoinChannel(room, joinToken.value(), [&](bool joinedOk, const std::string& e) {
            if (!joinedOk) Fail("voice join: " + e);
            joined = true;
        });
    });
    if (has("--mute-mic")) client.SetInputMuted(true);

    // Guards `recorded` and `recording`, which are shared between the playback callback and the
    // main loop.
    std::mutex recordMutex;
    std::vector<int16_t> recorded;
    bool recording = false;
    voice::VoiceAudioOptions audio;
    audio.captureGenerator = [tone](int16_t* s, int n, uint64_t first) {
        voice::test::FillTone(s, n, first, tone);
    };
    // Samples played before "ready" are dropped, so the file starts there. At 48 kHz mono, 3
    // seconds come to about 144,000 samples or 288,000 bytes.
    audio.playbackRecorder = [&](const int16_t* s, int n) {
        std::lock_guard lock(recordMutex);
        if (recording) recorded.insert(recorded.end(), s, s + n);
    };
    // Declared after the client and the buffers its callbacks use, so it is destroyed before them.
    voice::VoiceAudio devices;
    if (auto opened = devices.Open(client, audio); !opened) Fail(opened.error().message);

    int64_t readyAt = 0;
    const double seconds = std::atof(a["--seconds"].c_str());
    const double leaveAfter = std::atof(a["--leave-after"].c_str());
    while (true) {
        rooms.Service();
        client.Service();
        const int64_t now = SteadyMs();
        // `joined` is tested as well as the count, since with --expect 0 the count alone would
        // pass at once.
        if (!readyAt && joined && int(client.participants().size()) >= expect) {
            readyAt = now;
            Say("ready");
            if (a.count("--mute-user")) {
                // Muting works by participant id, so the user is looked up first. This happens
                // once, and before recording starts, so the user must already be in the channel.
                const auto* p = client.FindParticipantByUser(a["--mute-user"]);
                if (!p) Fail("no participant " + a["--mute-user"]);
                client.SetParticipantMuted(p->id, true);
            }
            std::lock_guard lock(recordMutex);
            recording = true;
        }
        if (!readyAt && now > deadline)
            Fail("the channel never held " + std::to_string(expect) + " participants");
        // Whichever limit is shorter ends the run: --leave-after 1.5 stops at 1500 ms although
        // --seconds 3 would allow 3000. Zero turns this one off.
        if (readyAt && leaveAfter > 0 && now - readyAt >= int64_t(leaveAfter * 1000)) break;
        if (readyAt && now - readyAt >= int64_t(seconds * 1000)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Say("leaving");
    // The file is written further down without taking the lock, which relies on the devices being
    // closed by then.
    devices.Close();
    const auto counters = client.counters();
    client.Logout();
    rooms.LeaveRoom();
    // About 100 ms of servicing lets the leave request go out and be answered before the
    // connection is dropped.
    for (int i = 0; i < 20; ++i) {
        rooms.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    rooms.Disconnect();
    if (a.count("--record")) {
        std::ofstream out(a["--record"], std::ios::binary);
        out.write(reinterpret_cast<const char*>(recorded.data()),
                  std::streamsize(recorded.size() * sizeof(int16_t)));
    }
    Say("counters sent " + std::to_string(counters.framesSent) + " mixed " +
        std::to_string(counters.framesMixed) + " fec " + std::to_string(counters.mixer.fec) + " concealed " +
        std::to_string(counters.mixer.concealed) + " late " + std::to_string(counters.mixer.late));
    Say("done");
    return 0;
}
