// NotifyAgent: varn-notify, the small user agent that stands in for the game while it is closed.
// It signs the device in to the backend with the game's own login (the device identifier in the
// game's data folder), holds the device's push link as an observer, and shows each invitation as
// a desktop notification (the freedesktop service over D-Bus) with a Join action; activating it
// starts the game. The notifications are never acknowledged here: they stay with the push
// service until the game itself has them, so the game started by the click (or later by hand)
// shows the invitation as it shows any that came while it was closed.
//
// The game owns the link whenever it runs: while its game.lock is held the agent has no push
// link and takes back what it showed. One agent serves a data folder (notify-agent.lock).
// Nothing of a notification's contents is logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/Result.h"

namespace engine {
class DesktopNotifications;
}
namespace varn::push {
class PushClient;
struct PushNotification;
}  // namespace varn::push

namespace varn::notify {

struct AgentOptions {
    std::filesystem::path dataDir;  // the game's data folder
    std::filesystem::path game;     // the game's program, started with --data-dir
    std::string serviceHost = "127.0.0.1";
    int httpPort = 0;  // 0: the local daemon's ports.json
    int pushPort = 0;
    std::string titleId = "VARN";
    std::string appId;  // empty: the game's
    std::string product = "Varn";
    std::string joinLabel = "Join";
    std::string busAddress;  // empty: the session bus
    int retrySeconds = 30;   // after a failed start or a lost link
    bool help = false;
};

Result<AgentOptions> ParseAgentOptions(const std::vector<std::string>& args);
std::string AgentUsage();

class NotifyAgent {
  public:
    explicit NotifyAgent(AgentOptions options);
    ~NotifyAgent();
    NotifyAgent(const NotifyAgent&) = delete;
    NotifyAgent& operator=(const NotifyAgent&) = delete;

    // Serves until `stop` is set; the exit code (0, or 1 when it cannot run at all).
    int Run(const std::atomic<bool>& stop);

  private:
    // Why the link could not be started, to say once and try again later.
    Status StartPush();
    void StopPush(const std::string& why);
    void CloseShown();
    void ShowOnDesktop(const push::PushNotification& notification);
    void StartGame();
    void Say(const std::string& line);

    AgentOptions _options;
    std::shared_ptr<engine::DesktopNotifications> _desktop;
    std::unique_ptr<push::PushClient> _push;
    std::string _lastSaid;

    // Shared with the push and desktop threads.
    std::mutex _mutex;
    std::map<std::uint32_t, std::uint64_t> _shown;  // desktop id -> push notification id
    std::set<std::uint64_t> _seen;                  // push ids shown in this run
    int _activations = 0;                           // Join pressed, not yet acted on
};

}  // namespace varn::notify
