// PushClient: the device's side of the push service. It registers the device with the backend's
// session ticket, learns its push id (the subscription's user id), receives notifications and
// posts them, over a transport of the caller's choice (ENet to the daemon, or the in-process
// service). The operations are the ones the game's push manager uses: handlers for a
// notification opened and for one about to show while the app is in the foreground,
// initialise with the app id, clear the tray, the permission state and its prompt, the user id,
// post a notification.
//
// Threads: the client runs its own network thread, and calls every handler on it (never on the
// caller's thread): the game moves the work to its main loop itself. The operations may be
// called from any thread.
//
// Exactly once: the service redelivers what was not acknowledged. The client hands each
// notification to the application once: it keeps the highest id it handed over (ids increase
// per device), in the state file when one is given, drops anything at or below it, and
// acknowledges only after the record is written. A crash between the handler and the record
// means one more delivery after the restart, never a lost one.
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sdk/push/PushTypes.h"
#include "sdk/realtime/ClientTransport.h"
#include "sdk/wire/LogSink.h"

namespace varn::push {

using TransportFactory = std::function<std::unique_ptr<realtime::ClientTransport>()>;

struct PushClientConfig {
    std::string deviceId;   // stable across runs of this install
    std::string statePath;  // the permission answer and the delivery record; empty: memory only
    int reconnectMinMs = 200;
    int reconnectMaxMs = 5000;
    int postTimeoutMs = 15000;
    std::size_t maxQueuedPosts = 64;
    std::size_t maxTray = 50;
    // Asks the user whether notifications may be shown; the answer comes through the callback,
    // from any thread. Without an asker the prompt grants at once (a machine without a user).
    std::function<void(std::function<void(bool)> answer)> askPermission;
    wire::LogSink log;
    // An observer stands in for the device's app while it is closed (the desktop agent): it
    // hands notifications to its handlers but never acknowledges them and never writes the state
    // file (it reads it, for the permission and what the app has had), so each one stays with
    // the service for the app's next start. A link the service ends (the app registered the
    // device, which replaces the older link) is not opened again until SetSubscription(true).
    bool observer = false;
};

class PushClient {
  public:
    using OpenedHandler = std::function<void(const NotificationOpenedResult&)>;
    // Returns the notification to show it (possibly changed), or nothing to keep it silent.
    using WillShowHandler = std::function<std::optional<PushNotification>(const PushNotification&)>;
    // A notification that went to the tray (the app not in the foreground): the place to show
    // it on the desktop. Called on the client's thread, like the others.
    using TrayHandler = std::function<void(const PushNotification&)>;

    PushClient(TransportFactory transports, PushClientConfig config);
    ~PushClient();
    PushClient(const PushClient&) = delete;
    PushClient& operator=(const PushClient&) = delete;

    void SetNotificationOpenedHandler(OpenedHandler handler);
    void SetNotificationWillShowInForegroundHandler(WillShowHandler handler);
    void SetNotificationToTrayHandler(TrayHandler handler);
    void SetRequiresUserPrivacyConsent(bool required);
    void ProvideUserConsent(bool granted);
    // Starts the link once a session ticket is known too.
    void Initialize(std::string appId);
    void SetSessionTicket(std::string ticket);
    void ClearNotifications();
    void SetSubscription(bool enabled);
    std::future<void> SetLanguage(std::string language);
    void SetLogLevel(wire::LogLevel logLevel, wire::LogLevel alertLevel);
    PermissionState permission() const;
    // Asks once; later calls answer with the stored choice.
    std::future<bool> PromptForPushNotifications();
    // The push id, empty until the service has registered this device.
    std::string userId() const;
    std::future<Result<PostResult>> PostNotification(PostOptions options);

    // The notifications shown and not yet opened or cleared, oldest first.
    std::vector<PushNotification> tray() const;
    // The user tapped a shown notification (or its action): the opened handler runs with it.
    void OpenNotification(std::uint64_t id, std::string actionId = {});
    // While not in the foreground notifications go to the tray without the will-show handler.
    void SetInForeground(bool inForeground);
    bool connected() const { return _registered.load(); }
    // False once SetSubscription(false) was called, or an observer's link was ended by the service.
    bool subscribed() const;
    // The highest notification id handed to the application.
    std::uint64_t lastHandedId() const;

  private:
    struct PendingPost {
        std::uint32_t requestId = 0;
        push::PostNotification message;
        std::promise<Result<PostResult>> promise;
        std::int64_t deadlineMs = 0;
        bool sent = false;
    };

    void Run();
    void Step(std::int64_t nowMs, std::vector<std::function<void()>>& calls);
    void OnMessage(const wire::Bytes& bytes, std::int64_t nowMs, std::vector<std::function<void()>>& calls);
    void OnNotification(Notification&& n, std::vector<std::function<void()>>& calls);
    void LinkLost(std::int64_t nowMs, const std::string& why);
    void FailPosts(bool sentOnly, int code, const std::string& why);
    void LoadState();
    void SaveStateLocked();
    bool ShouldConnectLocked() const;
    void Log(wire::LogLevel level, const std::string& line) const;

    TransportFactory _transports;
    PushClientConfig _config;
    mutable std::mutex _mutex;
    std::unique_ptr<realtime::ClientTransport> _transport;
    OpenedHandler _opened;
    WillShowHandler _willShow;
    TrayHandler _toTray;
    bool _consentRequired = false, _consentGiven = false, _initialized = false, _enabled = true;
    bool _ticketRefused = false, _linkOpen = false, _inForeground = true;
    std::string _appId, _ticket, _language = "en", _pushId;
    wire::LogLevel _logLevel = wire::LogLevel::Warn;
    PermissionState _permission = PermissionState::NotDetermined;
    std::uint64_t _lastHanded = 0;
    std::vector<std::uint64_t> _toAcknowledge;
    std::vector<std::function<void()>> _calls;  // handler calls for the client's thread
    std::vector<PushNotification> _tray;
    std::map<std::uint32_t, PendingPost> _posts;
    std::uint32_t _nextRequest = 0;
    std::int64_t _reconnectAtMs = 0;
    int _backoffMs = 0;
    std::atomic<bool> _registered{false};
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

}  // namespace varn::push
