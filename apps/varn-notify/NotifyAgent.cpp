/*
 * Decides, about every 100 ms, whether the agent should hold the device's push link, and turns
 * invitations arriving on it into desktop notifications. Run's loop starts the link with
 * StartPush, and gives it up with StopPush and CloseShown when the game runs or a notification is
 * pressed. The callbacks on the push and desktop threads start no game and stop no link: they
 * change _shown, _seen and _activations under _mutex, and the loop acts on a press at its next
 * turn.
 */
#include "apps/varn-notify/NotifyAgent.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

#include "engine/notify/DesktopNotifications.h"
#include "engine/platform/DeviceServices.h"
#include "sdk/backend/BackendClient.h"
#include "sdk/backend/HttpBackendTransport.h"
#include "sdk/push/PushClient.h"
#include "sdk/realtime/EnetTransport.h"
#include "src/backend/BackendManager.h"
#include "src/net/services/PushNotificationManager.h"
#include "src/net/services/PushPayload.h"
#include "src/util/AutostartEntry.h"
#include "src/util/FileLock.h"
#include "src/util/ServiceAddress.h"
#include "src/util/SpawnDetached.h"

namespace varn::notify {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// StartPush waits this long on Run's own thread, so a longer limit also means a longer time in
// which Run looks at neither the stop flag nor the game's lock.
constexpr auto kLoginWithin = std::chrono::seconds(15);
// How long a started game has to take its lock before the agent counts it as not started.
constexpr auto kGameStartGrace = std::chrono::seconds(20);
// A link that has not registered in this long is started afresh (a new login, a new ticket).
constexpr auto kRegisterWithin = std::chrono::seconds(60);
constexpr auto kTurn = std::chrono::milliseconds(100);

// The whole text must be a number: "" and "80x" fail on the end pointer, "70000" on the range, and
// a number too big for long comes back from strtol as its limit and fails there too. `out` is
// written only on success.
bool ParsePort(const std::string& text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || value < 0 || value > 65535) return false;
    out = static_cast<int>(value);
    return true;
}

}  // namespace

std::string AgentUsage() {
    return "usage: varn-notify --data-dir DIR [--game PROGRAM] [--service-host HOST] [--http-port N]\n"
           "                   [--push-port N] [--title-id ID] [--app-id ID] [--product NAME]\n"
           "                   [--join-label TEXT] [--bus ADDRESS] [--retry-seconds N]\n"
           "  Shows friends' invitations as desktop notifications while the game is closed, for the\n"
           "  game whose data folder is DIR; Join starts PROGRAM --data-dir DIR. Ports 0 (the\n"
           "  default) are read from the local daemon's ports.json. The game writes this command\n"
           "  into the desktop's autostart entry when the player asks for it in the settings.\n";
}

// The first bad argument ends the parse, and an option given twice keeps its last value. --help
// does not end it, so a wrong argument after it is still an error.
Result<AgentOptions> ParseAgentOptions(const std::vector<std::string>& args) {
    AgentOptions o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            o.help = true;
            continue;
        }
        // Tested before the value is fetched, so an unknown argument is called unknown and not
        // short of a value. A new option needs its name here and a branch below; with the name
        // alone its value would be read and dropped.
        static const std::set<std::string> kValued{
            "--data-dir", "--game",    "--service-host", "--http-port", "--push-port",    "--title-id",
            "--app-id",   "--product", "--join-label",   "--bus",       "--retry-seconds"};
        if (!kValued.count(arg)) return Error{2, "unknown argument '" + arg + "'"};
        if (i + 1 >= args.size()) return Error{2, arg + " needs a value"};
        const std::string& v = args[++i];
        if (arg == "--data-dir") {
            o.dataDir = v;
        } else if (arg == "--game") {
            o.game = v;
        } else if (arg == "--service-host") {
            o.serviceHost = v;
        } else if (arg == "--http-port" || arg == "--push-port") {
            if (!ParsePort(v, arg == "--http-port" ? o.httpPort : o.pushPort))
                return Error{2, arg + " takes a port from 0 to 65535, not '" + v + "'"};
        } else if (arg == "--title-id") {
            o.titleId = v;
        } else if (arg == "--app-id") {
            o.appId = v;
        } else if (arg == "--product") {
            o.product = v;
        } else if (arg == "--join-label") {
            o.joinLabel = v;
        } else if (arg == "--bus") {
            o.busAddress = v;
        } else if (arg == "--retry-seconds") {
            int seconds = 0;
            // ParsePort serves as a plain number reader here; its limit of 65535 lies above 3600,
            // so the range that counts is the one on this line.
            if (!ParsePort(v, seconds) || seconds < 1 || seconds > 3600)
                return Error{2, "--retry-seconds takes 1 to 3600, not '" + v + "'"};
            o.retrySeconds = seconds;
        }
    }
    // Left until all arguments are read, so their order does not matter and a call for help needs
    // no folder.
    if (!o.help && o.dataDir.empty()) return Error{2, "--data-dir names the game's data folder"};
    return o;
}

NotifyAgent::NotifyAgent(AgentOptions options) : _options(std::move(options)) {}

// The push link goes first, so no new notification can appear after CloseShown has emptied _shown.
// After a finished Run there is no link left and nothing shown, and the first two calls do
// nothing.
NotifyAgent::~NotifyAgent() {
    StopPush({});
    CloseShown();
    _desktop.reset();  // its thread calls back into this object: it goes before the rest
}

// Only the last line is compared: A, A, B, A comes out as A, B, A.
void NotifyAgent::Say(const std::string& line) {
    // A retry that fails the same way says nothing new.
    if (line == _lastSaid) return;
    _lastSaid = line;
    std::fprintf(stderr, "varn-notify: %s\n", line.c_str());
}

int NotifyAgent::Run(const std::atomic<bool>& stop) {
    std::error_code ec;
    if (!fs::is_directory(_options.dataDir, ec)) {
        Say("no data folder " + _options.dataDir.string() + ": start the game once first");
        return 1;
    }
    // Kept in a local until Run returns, so it covers the whole loop. A second agent on the same
    // folder is no error and ends with 0.
    auto lock = FileLock::Take(_options.dataDir / FileLock::kAgentLockName);
    if (!lock) {
        Say("another varn-notify serves " + _options.dataDir.string());
        return 0;
    }
    // Started by the desktop session's entry: the player switching it off in the game ends it.
    const AutostartEntry entry(PushNotificationManager::kAgentEntryFileName);
    // Read once, before the loop: an agent started by hand with no entry installed must not end
    // for the lack of one.
    const bool fromAutostart = entry.installed();
    Clock::time_point entryCheckedAt = Clock::now();
    const auto retry = std::chrono::seconds(_options.retrySeconds);
    // Already due, so the first turn tries the link without waiting.
    Clock::time_point retryAt = Clock::now();
    Clock::time_point unregisteredSince = Clock::now();
    // Each turn takes at most one of the branches below, in order of rank: a running game, a
    // press, a lost link, a link too slow to register, and last a new start.
    while (!stop.load()) {
        const Clock::time_point now = Clock::now();
        if (!fs::is_directory(_options.dataDir, ec)) {
            Say("the data folder " + _options.dataDir.string() + " is gone");
            break;
        }
        // The entry is looked up once a second at most, not on each 100 ms turn.
        if (fromAutostart && now - entryCheckedAt >= std::chrono::seconds(1)) {
            entryCheckedAt = now;
            if (!entry.installed()) {
                Say("invitations while the game is closed were switched off");
                break;
            }
        }
        const bool gameRuns = FileLock::Held(_options.dataDir / FileLock::kGameLockName);
        int activations = 0;
        {
            // Takes all waiting presses at once, so three quick presses start one game. The lock
            // is let go before the branches: StopPush ends the push thread, which may be waiting
            // for this same mutex in ShowOnDesktop.
            std::lock_guard guard(_mutex);
            activations = std::exchange(_activations, 0);
        }
        if (gameRuns) {
            // The game has the link and shows the invitations itself.
            if (_push) StopPush("the game runs: it holds the push link");
            CloseShown();
            // Keeps the next start due, so the agent takes the link up on the first turn that
            // finds the game's lock free. Presses collected in this turn are dropped, as the game
            // is already there.
            retryAt = now;
        } else if (activations > 0) {
            // The link is given up before the game is started, so that the two do not compete for
            // it. The grace period then keeps the agent from taking it back while the game has yet
            // to lock its folder.
            StopPush("starting the game");
            CloseShown();
            StartGame();
            retryAt = now + kGameStartGrace;
        } else if (_push && !_push->subscribed()) {
            StopPush("the push service ended the link (the game may have taken it)");
            // Waits out the retry time rather than reconnecting at once, which could take the link
            // away from a game that has just claimed it.
            retryAt = now + retry;
        } else if (_push && !_push->connected() && now - unregisteredSince > kRegisterWithin) {
            StopPush("the push service did not register the device in time");
            retryAt = now + retry;
        } else if (!_push && now >= retryAt) {
            if (auto started = StartPush(); !started) {
                Say(started.error().message + "; trying again in " + std::to_string(_options.retrySeconds) +
                    " s");
                // Counted from the start of the turn, not from the failure: with 30 seconds to
                // retry, a login that used up its 15 leaves about 15 more to wait.
                retryAt = now + retry;
            }
        }
        // Moves along while there is no link or a registered one, so it marks where an unbroken
        // unregistered stretch began. The turn that starts a link usually leaves it alone, so the
        // time spent on the login counts towards the 60 seconds.
        if (!_push || _push->connected()) unregisteredSince = now;
        std::this_thread::sleep_for(kTurn);
    }
    StopPush("stopping");
    CloseShown();
    return 0;
}

// Goes from cheap local checks to the network: stored identifiers, the player's permission, the
// login, the desktop. _push is set only at the end, so a return on the way leaves no link behind
// and Run can simply call again.
Status NotifyAgent::StartPush() {
    const fs::path& dir = _options.dataDir;
    const std::string pushDevice = PushNotificationManager::StoredDeviceID(dir);
    std::error_code ec;
    if (pushDevice.empty() || !fs::exists(dir / engine::DeviceServices::kDeviceIdFileName, ec))
        return Error{1, "the game has not signed this device in yet"};
    engine::DeviceServices device(dir, _options.product, {}, {});
    auto deviceId = device.deviceUniqueIdentifier();
    if (!deviceId) return deviceId.error();

    // What the player answered to the game's question, before anything goes on the network.
    const fs::path portsFile = ServiceAddressLookup::LocalDaemonPortsFile(dir);
    auto pushAddress =
        ServiceAddressLookup::Resolve(_options.serviceHost, _options.pushPort, "push", portsFile);
    if (!pushAddress) return pushAddress.error();
    push::PushClientConfig config;
    config.deviceId = pushDevice;
    config.statePath = (dir / PushNotificationManager::kStateFileName).string();
    config.observer = true;
    // A string_view need not end in a zero, so the length is passed along with the text.
    config.log = [](wire::LogLevel level, std::string_view line) {
        if (level >= wire::LogLevel::Warn)
            std::fprintf(stderr, "varn-notify: %.*s\n", int(line.size()), line.data());
    };
    const realtime::EnetEndpoint endpoint{pushAddress.value().host,
                                          static_cast<std::uint16_t>(pushAddress.value().port)};
    // The endpoint is captured by value because the client may ask for a transport long after this
    // function has returned.
    auto client = std::make_unique<push::PushClient>(
        [endpoint] { return std::make_unique<realtime::EnetTransport>(endpoint); }, std::move(config));
    if (client->permission() != push::PermissionState::Granted)
        return Error{1, "the player has not allowed notifications in the game"};

    auto httpAddress = ServiceAddressLookup::Resolve(_options.serviceHost, _options.httpPort,
                                                     ServiceAddressLookup::kHttpPortName, portsFile);
    if (!httpAddress) return httpAddress.error();
    http::HttpClientConfig http;
    http.host = httpAddress.value().host;
    http.port = httpAddress.value().port;
    // Lives only for this call: the client gets the session ticket and nothing else of it, so each
    // start of the link logs in anew.
    backend::BackendClient backend(std::make_unique<backend::HttpBackendTransport>(http, 1),
                                   _options.titleId);
    std::optional<Result<backend::LoginResult>> login;
    // The game's own account: never made here, only signed in to.
    backend.LoginWithCustomId(BackendManager::CustomIdOf(deviceId.value()), false,
                              backend::LoginInfoRequest{},
                              [&](Result<backend::LoginResult> answer) { login = std::move(answer); });
    // `login` stays empty until the callback fills it, so an answer, good or bad, ends the wait
    // early. Service is called on each pass to move the request along.
    for (const auto until = Clock::now() + kLoginWithin; !login && Clock::now() < until;) {
        backend.Service();
        if (!login) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!login) return Error{1, "the backend did not answer the login in time"};
    if (!login->ok()) return Error{1, "the backend refused the login: " + login->error().message};

    // The desktop connection outlives the push link: StopPush leaves it alone, and later starts
    // use it again with its handlers in place.
    if (!_desktop) {
        auto desktop = engine::DesktopNotifications::Connect(_options.product, _options.busAddress);
        if (!desktop) return desktop.error();
        desktop.value()->SetActionHandler([this](std::uint32_t id, const std::string&) {
            std::lock_guard guard(_mutex);
            // Any press on one of ours (its body or Join) starts the game.
            if (_shown.erase(id) > 0) ++_activations;
        });
        desktop.value()->SetClosedHandler([this](std::uint32_t id, std::uint32_t) {
            std::lock_guard guard(_mutex);
            _shown.erase(id);
        });
        _desktop = std::move(desktop).value();
    }

    // Set before Initialize, so that no notification can come in without a handler.
    client->SetNotificationToTrayHandler([this](const push::PushNotification& n) { ShowOnDesktop(n); });
    client->SetInForeground(false);
    client->Initialize(_options.appId.empty() ? PushNotificationManager::kDefaultAppID : _options.appId);
    client->SetSessionTicket(backend.sessionTicket());
    _push = std::move(client);
    Say("holding the push link of " + dir.string() + " while the game is closed");
    return Success();
}

// Without a link it does nothing and says nothing, so callers need not ask first. It must not be
// called with _mutex held, since the thread it ends takes that mutex in ShowOnDesktop.
void NotifyAgent::StopPush(const std::string& why) {
    if (!_push) return;
    _push.reset();  // its thread ends here: nothing shows after this
    if (!why.empty()) Say(why);
}

// The ids are taken out under the lock and closed after it, because the closed handler takes the
// same mutex. As they are forgotten first, a press that comes late finds no id and starts no game.
void NotifyAgent::CloseShown() {
    std::map<std::uint32_t, std::uint64_t> shown;
    {
        std::lock_guard guard(_mutex);
        shown.swap(_shown);
    }
    if (_desktop)
        for (const auto& entry : shown) _desktop->Close(entry.first);
}

// On the push client's thread.
void NotifyAgent::ShowOnDesktop(const push::PushNotification& notification) {
    auto data = notification.additionalData.find("data");
    // Answers to this player's own invitations only matter in a running match: the game has them.
    if (data == notification.additionalData.end() || !PushPayload::ReadInvitation(data->second)) return;
    {
        // The set is not emptied during a run, so an invitation that CloseShown took back does not
        // come up a second time.
        std::lock_guard guard(_mutex);
        if (!_seen.insert(notification.id).second) return;  // came again over a new link
    }
    // "default" is the key the desktop notification standard uses for a click on the body; both
    // keys lead to the same handler, which does not look at which one it was.
    const std::vector<engine::DesktopNotifications::Action> actions{
        {"default", _options.joinLabel}, {PushNotificationManager::kJoinAction, _options.joinLabel}};
    auto shown = _desktop->Show(_options.product, notification.body, actions, 0);
    if (!shown) {
        Say("the desktop did not show an invitation: " + shown.error().message);
        return;
    }
    std::lock_guard guard(_mutex);
    _shown[shown.value()] = notification.id;
}

// A failure is only reported. Run sets its grace period either way, so the link comes back after
// 20 seconds if no game takes the lock.
void NotifyAgent::StartGame() {
    if (_options.game.empty()) {
        Say("no game to start (--game)");
        return;
    }
    if (auto started = SpawnDetached({_options.game.string(), "--data-dir", _options.dataDir.string()});
        !started)
        Say(started.error().message);
    else
        Say("started the game (" + _options.game.string() + ")");
}

}  // namespace varn::notify
