/*
 * Talks to the desktop's notification service over a private D-Bus connection and turns its
 * signals into callbacks. Connect() does its blocking bus calls on the caller's thread, then
 * starts a bus thread that takes over the connection. From then on Show() and Close() package
 * their D-Bus calls as jobs, which Loop() runs between polls for incoming signals. Show() waits on
 * a future for its job's result, while Close() returns without waiting. A mutex guards the job
 * queue and the two handlers, the state that callers and the bus thread both change.
 */
#include "engine/notify/DesktopNotifications.h"

#include <dbus/dbus.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace engine {

namespace {

constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kPollMs = 20;

// Turns a failed call's DBusError into text. The message is copied before dbus_error_free because
// the error owns the string, and the free also resets the error for another use.
std::string Take(DBusError& error) {
    std::string message = error.message ? error.message : "unknown D-Bus error";
    dbus_error_free(&error);
    return message;
}

varn::Error Fail(std::string message) {
    return varn::Error{1, "desktop notifications: " + std::move(message)};
}

}  // namespace

// Shared between the public object and the bus thread. The connection, appName and owner are
// filled in before the thread starts and stay unchanged afterwards, so they are read without a
// lock.
struct DesktopNotifications::State {
    DBusConnection* connection = nullptr;
    std::string appName;
    std::string owner;  // unique bus name of the notification service: only its signals count

    // Guards work, onAction and onClosed. It is not recursive, so no job or handler may run while
    // it is held.
    std::mutex mutex;
    std::deque<std::function<void()>> work;  // for the bus thread
    ActionHandler onAction;
    ClosedHandler onClosed;
    std::atomic<bool> stop{false};
    std::thread thread;

    // The order matters: the thread is joined first because Loop() uses the connection until it
    // sees stop. A private connection must be closed before its last unref. When Connect() fails
    // early there is no thread to join and perhaps no connection, hence both checks.
    ~State() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (connection) {
            dbus_connection_close(connection);
            dbus_connection_unref(connection);
        }
    }

    // On the bus thread, or inline when already on it (a handler that shows another one).
    void Run(std::function<void()> job) {
        // A handler runs on the bus thread, so queueing here and then waiting in Show() would
        // block the one thread able to run the job. Running it inline has the promise filled
        // before Show() starts to wait.
        if (std::this_thread::get_id() == thread.get_id()) {
            job();
            return;
        }
        std::lock_guard lock(mutex);
        work.push_back(std::move(job));
    }

    // One round runs the queued jobs, reads and writes the socket for up to kPollMs, then hands
    // out the messages that arrived. A job queued during the poll therefore waits about 20 ms at
    // most before its round, plus the time taken by jobs and handlers ahead of it.
    void Loop() {
        while (!stop.load()) {
            std::deque<std::function<void()>> jobs;
            {
                // The whole queue is taken in one swap so that jobs run unlocked. A job may block
                // for up to kCallTimeoutMs, and callers can still queue more in the meantime.
                std::lock_guard lock(mutex);
                jobs.swap(work);
            }
            for (auto& job : jobs) job();
            // False means the connection is closed, and then the call no longer waits. The sleep
            // below keeps the loop from spinning, and the loop goes on so that jobs still run and
            // report their failure to waiting callers.
            if (!dbus_connection_read_write(connection, kPollMs)) {
                // The bus went away: nothing more will come; callers' Show() fail from now on.
                std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
                continue;
            }
            // Drains the whole queue, including signals that libdbus set aside while a job was
            // blocked waiting for its reply.
            while (DBusMessage* message = dbus_connection_pop_message(connection)) {
                OnMessage(message);
                dbus_message_unref(message);
            }
        }
    }

    // Filters by signal name, then by sender, then by argument types. A message that fails one of
    // these is dropped silently, since a signal has no caller to report to.
    void OnMessage(DBusMessage* message) {
        const bool action = dbus_message_is_signal(message, kInterface, "ActionInvoked");
        const bool closed = dbus_message_is_signal(message, kInterface, "NotificationClosed");
        if (!action && !closed) return;
        // Any client of the session bus may send a signal with this interface's name.
        const char* sender = dbus_message_get_sender(message);
        // The bus fills in the sender with a unique name, not the well-known one, so it is
        // compared with the unique name that Connect() looked up.
        if (!sender || owner != sender) return;
        DBusError error;
        dbus_error_init(&error);
        dbus_uint32_t id = 0;
        if (action) {
            // The key points into the message, which Loop() releases after this returns. The
            // handler receives a std::string made from it.
            const char* key = nullptr;
            if (!dbus_message_get_args(message, &error, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &key,
                                       DBUS_TYPE_INVALID)) {
                dbus_error_free(&error);
                return;
            }
            ActionHandler handler;
            {
                // The handler is copied under the lock and called outside it, so it may call
                // SetActionHandler() or Show() without deadlocking, and a replacement made
                // meanwhile does not destroy the function being run.
                std::lock_guard lock(mutex);
                handler = onAction;
            }
            if (handler) handler(id, key ? key : "");
            return;
        }
        dbus_uint32_t reason = 0;
        if (!dbus_message_get_args(message, &error, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                   DBUS_TYPE_INVALID)) {
            dbus_error_free(&error);
            return;
        }
        ClosedHandler handler;
        {
            std::lock_guard lock(mutex);
            handler = onClosed;
        }
        if (handler) handler(id, reason);
    }
};

// Opens the connection, registers on it, finds the service's unique name, subscribes to its
// signals and only then starts the thread. On an early return the State destructor closes whatever
// was opened.
varn::Result<std::unique_ptr<DesktopNotifications>> DesktopNotifications::Connect(std::string appName,
                                                                                  std::string busAddress) {
    if (busAddress.empty()) {
        const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        // Without it libdbus would try to launch a bus of its own: not ours to start.
        if (!env || !*env) return Fail("no session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
        busAddress = env;
    }
    // Must come before the connection is used from more than one thread: it is opened here and
    // later served by the bus thread.
    dbus_threads_init_default();
    auto state = std::make_unique<State>();
    state->appName = std::move(appName);
    DBusError error;
    dbus_error_init(&error);
    state->connection = dbus_connection_open_private(busAddress.c_str(), &error);
    if (!state->connection) return Fail("cannot reach the session bus: " + Take(error));
    // Losing the bus must not end the whole process; Loop() sees it as a false result from its
    // read instead.
    dbus_connection_set_exit_on_disconnect(state->connection, FALSE);
    // A connection opened by address is not yet a bus client. Registering performs the Hello
    // exchange that gives it a unique name, which the bus requires before other calls.
    if (!dbus_bus_register(state->connection, &error))
        return Fail("the session bus refused us: " + Take(error));

    // The owner's unique name, through the bus itself (GetNameOwner).
    DBusMessage* ask = dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetNameOwner");
    const char* name = kServiceName;
    dbus_message_append_args(ask, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    DBusMessage* reply =
        dbus_connection_send_with_reply_and_block(state->connection, ask, kCallTimeoutMs, &error);
    dbus_message_unref(ask);
    if (!reply) return Fail("no notification service on the session bus (" + Take(error) + ")");
    const char* owner = nullptr;
    if (!dbus_message_get_args(reply, &error, DBUS_TYPE_STRING, &owner, DBUS_TYPE_INVALID)) {
        dbus_message_unref(reply);
        return Fail("unreadable answer from the bus: " + Take(error));
    }
    // Copied before the unref below, because owner points into the reply.
    state->owner = owner;
    dbus_message_unref(reply);

    // Without a match rule the bus does not deliver broadcast signals to this connection. Passing
    // an error makes the call wait for the bus's answer, so a refused rule is noticed here.
    dbus_bus_add_match(state->connection,
                       "type='signal',sender='org.freedesktop.Notifications',"
                       "interface='org.freedesktop.Notifications'",
                       &error);
    if (dbus_error_is_set(&error)) return Fail("cannot listen to the service's signals: " + Take(error));

    // The thread gets a raw pointer to the State, which keeps its address when the unique_ptr
    // moves into the new object. It stays valid because ~State joins the thread.
    State* raw = state.get();
    state->thread = std::thread([raw] { raw->Loop(); });
    return std::unique_ptr<DesktopNotifications>(new DesktopNotifications(std::move(state)));
}

DesktopNotifications::DesktopNotifications(std::unique_ptr<State> state) : _state(std::move(state)) {}

// Defined here because State is an incomplete type in the header, and unique_ptr needs the full
// type to delete it.
DesktopNotifications::~DesktopNotifications() = default;

varn::Result<std::uint32_t> DesktopNotifications::Show(const std::string& summary, const std::string& body,
                                                       const std::vector<Action>& actions, int timeoutMs,
                                                       std::uint32_t replacesId) {
    // Shared with the job, so that a job finishing after Show() has given up still has a promise
    // to fill. Giving up does not withdraw the job.
    auto done = std::make_shared<std::promise<varn::Result<std::uint32_t>>>();
    auto answer = done->get_future();
    State* state = _state.get();
    // The texts and actions are captured by value for the same reason: the caller's references may
    // be gone by the time the job runs.
    _state->Run([state, done, summary, body, actions, timeoutMs, replacesId] {
        DBusMessage* call = dbus_message_new_method_call(kServiceName, kObjectPath, kInterface, "Notify");
        if (!call) {
            done->set_value(Fail("out of memory"));
            return;
        }
        // Notify takes its arguments by position: application, replaced id, icon, summary, body,
        // actions, hints, timeout. The appends must keep this order and these types. Each passes
        // the address of a value, which is why everything is first put in a local.
        DBusMessageIter args;
        dbus_message_iter_init_append(call, &args);
        const char* app = state->appName.c_str();
        const char* icon = "";
        const char* title = summary.c_str();
        const char* text = body.c_str();
        dbus_uint32_t replaces = replacesId;
        dbus_int32_t timeout = timeoutMs;
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &text);
        DBusMessageIter list;
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "s", &list);
        // The array is flat, key then label: two actions become four strings. The service sends
        // the key back in ActionInvoked.
        for (const Action& a : actions) {
            const char* key = a.key.c_str();
            const char* label = a.label.c_str();
            dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &key);
            dbus_message_iter_append_basic(&list, DBUS_TYPE_STRING, &label);
        }
        dbus_message_iter_close_container(&args, &list);
        // No hints are sent, but the empty dictionary must still be appended, or the timeout would
        // stand in its place.
        DBusMessageIter hints;
        dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
        dbus_message_iter_close_container(&args, &hints);
        dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);

        DBusError error;
        dbus_error_init(&error);
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(state->connection, call, kCallTimeoutMs, &error);
        dbus_message_unref(call);
        if (!reply) {
            done->set_value(Fail("the notification service did not show it: " + Take(error)));
            return;
        }
        dbus_uint32_t id = 0;
        if (!dbus_message_get_args(reply, &error, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID))
            done->set_value(Fail("unreadable answer to Notify: " + Take(error)));
        else
            done->set_value(static_cast<std::uint32_t>(id));
        dbus_message_unref(reply);
    });
    // The bus thread answers within its call timeout; a little more covers its poll.
    if (answer.wait_for(std::chrono::milliseconds(kCallTimeoutMs + 1000)) != std::future_status::ready)
        return Fail("the bus thread did not answer");
    return answer.get();
}

void DesktopNotifications::Close(std::uint32_t id) {
    State* state = _state.get();
    // Fire and forget: nothing reports whether the notification still existed. If the service
    // closes it, the news comes through the NotificationClosed signal.
    _state->Run([state, id] {
        DBusMessage* call =
            dbus_message_new_method_call(kServiceName, kObjectPath, kInterface, "CloseNotification");
        if (!call) return;
        dbus_uint32_t which = id;
        dbus_message_append_args(call, DBUS_TYPE_UINT32, &which, DBUS_TYPE_INVALID);
        // Tells the service not to answer, since nothing here waits for a reply.
        dbus_message_set_no_reply(call, TRUE);
        dbus_connection_send(state->connection, call, nullptr);
        dbus_message_unref(call);
    });
}

void DesktopNotifications::SetActionHandler(ActionHandler handler) {
    std::lock_guard lock(_state->mutex);
    _state->onAction = std::move(handler);
}

void DesktopNotifications::SetClosedHandler(ClosedHandler handler) {
    std::lock_guard lock(_state->mutex);
    _state->onClosed = std::move(handler);
}

}  // namespace engine
