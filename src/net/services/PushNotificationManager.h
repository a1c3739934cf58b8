// PushNotificationManager: the device's side of the invitations. One per App for the whole run
// (a second copy destroys itself). After the backend set-up, InitPush() registers the device with
// the push service under the backend's session ticket, learns its push id and publishes it (the
// profile, and the public player data "PushID") so that friends can address it. It sends the
// invitations and their answers, and turns incoming pushes into the screen's invitation dialog,
// the "already in the same game" toast or, for an answer, a log line. The dialogs belong to the
// screens: the manager raises onMenuInvitationEvent or onMatchInvitationEvent and the main menu's
// or the match's controller shows its dialog.
//
// Where the push service is: the App's slot `Slot<PushNotificationManager::Link>()` (the
// in-process service of tests), else the skin's serviceHost and the "push" port of the local
// daemon's ports.json, read when InitPush runs.
//
// Foreground and desktop: while the window is shown and focused, a push arrives as the game's
// own dialog. Otherwise it waits in the client's tray and, when the desktop has a notification
// service (D-Bus, engine/notify) and the player allowed notifications, shows there with a Join
// action that brings the window forward and counts as opened. Whatever is still in the tray when
// the window comes back is handled as opened, so nothing waits unseen; without a desktop service
// that is the only way it shows. The permission question is the game's own dialog, asked once;
// the client stores the answer.
//
// Threads: the push client and the desktop service call back on their own threads; the
// handlers only hand the notification to the main loop through the MainThreadDispatcher's queue,
// which runs it in a later frame. A notification seen twice (shown, then opened) is handled
// once, by its id. Everything else runs on the main loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/Result.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "sdk/push/PushClient.h"
#include "src/net/services/PushPayload.h"

namespace engine {
class DesktopNotifications;
}

namespace varn {

class PushNotificationManager : public engine::Behaviour {
  public:
    // The push service's application id (a GUID in text form).
    static constexpr const char* kDefaultAppID = "5b0f6c3e-1d2a-4e8b-9c7f-3a6d2e1b4f90";
    static constexpr const char* kPushIDKey = "PushID";
    static constexpr const char* kPushPortName = "push";
    static constexpr const char* kJoinAction = "join";
    static constexpr double kSameGameToastSeconds = 2.0;
    // In the data folder: the push device id (made once) and the push client's state.
    static constexpr const char* kDeviceIDFileName = "push-device-id";
    static constexpr const char* kStateFileName = "push-state.json";

    struct Link {
        // Empty: the daemon's push port (see above).
        push::TransportFactory transports;
        // The session ticket to register with; empty: the backend manager's.
        std::function<std::string()> sessionTicket;
        // The session bus for desktop notifications; empty: the environment's. `desktop` false
        // leaves the desktop alone (the tray waits for the window).
        std::string desktopBusAddress;
        bool desktop = true;
    };

    PushNotificationManager();
    ~PushNotificationManager() override;

    // The push device id kept in `dataDir`; empty when this install has not made one yet.
    static std::string StoredDeviceID(const std::filesystem::path& dataDir);

    // --- varn-notify, the desktop agent that shows invitations while the game is closed
    static constexpr const char* kAgentEntryFileName = "varn-notify.desktop";
    static constexpr const char* kAgentOfferedKey = "NotifyAgentOffered";
    static constexpr double kAgentOfferDelaySeconds = 0.5;
    // The agent's program: $VARN_NOTIFY_PATH, else varn-notify beside the game's program (or in
    // the build tree's apps/varn-notify/); empty when there is none.
    static std::filesystem::path AgentProgram();
    // Whether the desktop session starts the agent (its autostart entry is there).
    bool agentAutostart() const;
    // Writes the autostart entry for this install, or removes it.
    Status SetAgentAutostart(bool on);
    // The agent's command line for this install: its data folder, the game, the services.
    std::vector<std::string> AgentCommand() const;
    // The game is closing: with the autostart entry there, the agent starts now rather than at
    // the next desktop login (it waits for this process to end before it takes the link).
    void StartAgentIfWanted() const;

    static PushNotificationManager* instance();
    static PushNotificationManager* instance(engine::App& app);

    // Registers the device and publishes its push id once the service has given it.
    void InitPush();
    // One push to `toUseID`; the result is not waited for and a failure is only logged.
    void Invite(const std::string& toUseID, const std::string& message, const std::string& data);
    // The invitation to the room this device is in, once per friend and room: a second tap on
    // the same friend sends nothing. Returns whether a push was sent.
    bool InviteFriend(const std::string& friendPushID);
    // The invitation dialog's answer to `senderPushID`.
    void SendAnswer(const std::string& senderPushID, bool accepted);

    const std::string& localUserID() const { return _localUserID; }
    const std::string& ServicePushID() const { return _servicePushID; }
    push::PushClient* client() { return _client.get(); }
    const std::string& appID() const { return _appID; }
    // An invitation to show: at the main menu (before the gameplay screen), or during a match
    // in another room. The screen controllers listen while they are shown; an invitation to the
    // room the player is in is only a toast.
    engine::Event<const InvitationPayload&> onMenuInvitationEvent;
    engine::Event<const InvitationPayload&> onMatchInvitationEvent;

    // Desktop notifications shown and not yet answered (desktop id -> push notification id).
    std::size_t desktopShownCount() const;
    bool hasDesktop() const;

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    void OnApplicationPause(bool paused) override;
    void OnDestroy() override;

  private:
    // Hands work from a foreign thread to this manager on the main loop (dropped once it is gone).
    using MainLoopHand = std::function<void(std::function<void(PushNotificationManager&)>)>;

    void InstallHandlers();
    void Publish(const std::string& pushID);
    void AskPermission(std::function<void(bool)> answer);
    void OfferAgent();
    void OnIncoming(const push::PushNotification& notification);
    void OpenTray();
    void ShowOnDesktop(const push::PushNotification& notification);
    void OnDesktopAction(std::uint32_t desktopId, const std::string& action);
    std::string DeviceID();
    push::TransportFactory NetworkTransports();

    bool _isInstance = false;
    bool _foreground = true;
    std::string _appID = kDefaultAppID;
    std::string _localUserID;
    std::string _servicePushID;
    std::string _productName;
    std::string _joinLabel;
    MainLoopHand _toMainLoop;
    // The client's thread shows on the desktop; the desktop's thread only hands work to the
    // main loop. So the client goes first (declared last), then nothing calls the desktop.
    mutable std::mutex _desktopMutex;
    std::shared_ptr<engine::DesktopNotifications> _desktop;
    std::map<std::uint32_t, std::uint64_t> _desktopShown;  // desktop id -> push notification id
    // Taken from the tray by the window: one still on its way to the desktop is closed on arrival.
    std::set<std::uint64_t> _openedFromTray;
    std::unique_ptr<push::PushClient> _client;
    std::set<std::string> _handled;  // notification ids handled
    std::set<std::string> _invited;  // room code + push id already invited
};

}  // namespace varn
