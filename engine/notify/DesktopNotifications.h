// DesktopNotifications: notifications shown by the desktop's notification service, the
// freedesktop interface org.freedesktop.Notifications on the D-Bus session bus, with action
// buttons whose presses come back as a callback.
//
// One private bus connection, served by a thread of its own: Show() and Close() may be called
// from any thread and wait for the service's answer (a bounded time); the action and closed
// callbacks run on that thread. Connect() fails with a clear message when there is no session
// bus or nobody on it owns the notification service (a bare machine, CI): the caller then shows
// what it has in its own window instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Result.h"

namespace engine {

class DesktopNotifications {
  public:
    static constexpr const char* kServiceName = "org.freedesktop.Notifications";
    static constexpr const char* kObjectPath = "/org/freedesktop/Notifications";
    static constexpr int kCallTimeoutMs = 3000;

    struct Action {
        std::string key;    // comes back to the action callback
        std::string label;  // the button's text
    };
    using ActionHandler = std::function<void(std::uint32_t id, const std::string& actionKey)>;
    using ClosedHandler = std::function<void(std::uint32_t id, std::uint32_t reason)>;

    // `busAddress` empty: the session bus of the environment (DBUS_SESSION_BUS_ADDRESS).
    static varn::Result<std::unique_ptr<DesktopNotifications>> Connect(std::string appName,
                                                                       std::string busAddress = {});
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    // Shows a notification; `replacesId` non-zero updates that one. Answers the service's id.
    // `timeoutMs` -1: the service's default, 0: until dismissed.
    varn::Result<std::uint32_t> Show(const std::string& summary, const std::string& body,
                                     const std::vector<Action>& actions, int timeoutMs = -1,
                                     std::uint32_t replacesId = 0);
    void Close(std::uint32_t id);

    void SetActionHandler(ActionHandler handler);
    void SetClosedHandler(ClosedHandler handler);

  private:
    struct State;
    explicit DesktopNotifications(std::unique_ptr<State> state);
    std::unique_ptr<State> _state;
};

}  // namespace engine
