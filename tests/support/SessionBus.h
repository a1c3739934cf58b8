// A private D-Bus session bus for a test (dbus-daemon on a socket in a temporary folder) and a
// small notification service on it that speaks the freedesktop notification interface: it
// records what it was asked to show and can press an action, as a desktop's would. Header only;
// the target links libdbus (varn_notify does).
//
// SessionBus::Start() answers nothing when dbus-daemon is not installed: the test then skips
// with that message.
#pragma once

#include <dbus/dbus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/ChildProcess.h"

namespace varn::testing {

// Starts a real dbus-daemon in a temporary folder and plays the desktop's notification service on
// it. A test calls Start, keeps the returned bus alive, and passes its address to the fake service
// and to the code it is testing. The service answers calls on its own thread, which handles the
// connection once the constructor is done. Test code reaches that thread through lists guarded by
// a mutex: it reads copies of what was shown or closed, and leaves button presses to be sent as
// signals.
class SessionBus {
  public:
    static constexpr const char* kDaemon = "/usr/bin/dbus-daemon";

    // Empty when dbus-daemon is missing (`why` says so) or would not start.
    static std::unique_ptr<SessionBus> Start(std::string& why) {
        if (!std::filesystem::exists(kDaemon)) {
            why = std::string(kDaemon) + " is not installed (Debian package dbus-daemon)";
            return nullptr;
        }
        // The constructor is private, which std::make_unique could not call, so the object is made
        // with new and owned at once. An early return then also cleans up the process and the
        // folder.
        auto bus = std::unique_ptr<SessionBus>(new SessionBus());
        const std::filesystem::path out = bus->_folder.path() / "dbus.out";
        // The address is printed once the bus listens on it.
        bus->_process = ChildProcess({kDaemon, "--session", "--nofork", "--nopidfile", "--print-address=1",
                                      "--address=unix:path=" + (bus->_folder.path() / "bus").string()},
                                     out);
        // The steady clock keeps the ten second limit right even if the system time is changed
        // meanwhile.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // The file is read afresh each round, as the daemon may have written just part of the
            // line. The text counts once it starts with "unix:" and has its newline; what is
            // stored is the part before the newline.
            const std::string printed = varn::ReadTextFile(out);
            if (const auto end = printed.find('\n');
                printed.rfind("unix:", 0) == 0 && end != std::string::npos) {
                bus->address = printed.substr(0, end);
                break;
            }
            // Checked after the read, so an address that is already complete wins over the time
            // limit. An early exit of the daemon ends the wait without using up the ten seconds.
            if (bus->_process.Exited() || std::chrono::steady_clock::now() > until) {
                why = "dbus-daemon did not start: " + printed;
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return bus;
    }

    std::string address;

  private:
    SessionBus() = default;
    // Members are destroyed in reverse order, so the process object goes before the folder that
    // holds its socket and output.
    varn::TempFolder _folder{"varn-bus"};
    ChildProcess _process;
};

// The desktop's notification service, as far as a test needs it.
class FakeNotificationServer {
  public:
    struct Shown {
        std::uint32_t id = 0;
        std::string appName, summary, body;
        std::vector<std::string> actions;  // key, label, key, label, ...
        int timeoutMs = 0;
    };

    // Owns org.freedesktop.Notifications on `address` (with `ownName` false it is only a
    // client on the bus, to send signals under another name).
    explicit FakeNotificationServer(const std::string& address, bool ownName = true) {
        DBusError error;
        dbus_error_init(&error);
        // libdbus needs its locks set up before a connection is used from more than one thread,
        // and this one passes from the constructor to the loop.
        dbus_threads_init_default();
        // A private connection is not shared with other libdbus users in the process, so client
        // and service can live in one test. In return it has to be closed explicitly before the
        // last unref.
        _connection = dbus_connection_open_private(address.c_str(), &error);
        // Opening by address does not introduce the client to the bus; registering does, and it
        // must come before a name is requested or messages are exchanged.
        if (!_connection || !dbus_bus_register(_connection, &error)) {
            _error = error.message ? error.message : "cannot connect";
            dbus_error_free(&error);
            return;
        }
        // Without queueing, a name that is already owned gives an immediate answer instead of a
        // place in line. That answer is no D-Bus error and leaves error.message null, hence the
        // fallback text.
        if (ownName &&
            dbus_bus_request_name(_connection, "org.freedesktop.Notifications", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                  &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            _error = error.message ? error.message : "the name is taken";
            dbus_error_free(&error);
            return;
        }
        // Started last, when the connection is ready. After a failure above there is no thread, so
        // a test should look at error() first.
        _thread = std::thread([this] { Loop(); });
    }
    ~FakeNotificationServer() {
        _stop = true;
        // The loop uses the connection without a lock, so it must have ended before the connection
        // is closed. It notices the flag after its current round, whose wait for traffic is at
        // most 10 ms.
        if (_thread.joinable()) _thread.join();
        if (_connection) {
            dbus_connection_close(_connection);
            dbus_connection_unref(_connection);
        }
    }

    const std::string& error() const { return _error; }
    std::vector<Shown> shown() {
        // The lock covers the copy, so the caller gets a snapshot that the loop thread cannot
        // change under it.
        std::lock_guard lock(_mutex);
        return _shown;
    }
    std::vector<std::uint32_t> closed() {
        std::lock_guard lock(_mutex);
        return _closed;
    }
    // The user pressed `key` on notification `id`: the signal every listener sees.
    void Press(std::uint32_t id, const std::string& key) {
        std::lock_guard lock(_mutex);
        // Just queued here; the loop sends it in a later round, which keeps the connection in the
        // hands of one thread.
        _presses.emplace_back(id, key);
    }

  private:
    void Loop() {
        while (!_stop.load()) {
            std::vector<std::pair<std::uint32_t, std::string>> presses;
            {
                std::lock_guard lock(_mutex);
                // Swapping empties the shared list in one step, and the signals are then sent
                // without holding the lock.
                presses.swap(_presses);
            }
            for (auto& [id, key] : presses) {
                DBusMessage* signal = dbus_message_new_signal(
                    "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked");
                dbus_uint32_t which = id;
                const char* k = key.c_str();
                // libdbus takes the address of each value, and for a string that is the address of
                // the pointer, so both need a named variable.
                dbus_message_append_args(signal, DBUS_TYPE_UINT32, &which, DBUS_TYPE_STRING, &k,
                                         DBUS_TYPE_INVALID);
                dbus_connection_send(_connection, signal, nullptr);
                dbus_message_unref(signal);
            }
            dbus_connection_flush(_connection);
            // Waits up to 10 ms for traffic, which also limits how long a press or the stop flag
            // goes unnoticed. False means the connection is lost, and the loop ends.
            if (!dbus_connection_read_write(_connection, 10)) return;
            // One read can bring in several messages, so they are popped until none is left. A
            // popped message belongs to the caller, hence the unref.
            while (DBusMessage* m = dbus_connection_pop_message(_connection)) {
                OnCall(m);
                dbus_message_unref(m);
            }
        }
    }

    void OnCall(DBusMessage* m) {
        DBusMessage* reply = nullptr;
        if (dbus_message_is_method_call(m, "org.freedesktop.Notifications", "Notify")) {
            Shown s;
            DBusMessageIter args;
            dbus_message_iter_init(m, &args);
            // Reads the argument at the iterator and moves on. Another type gives an empty string
            // but is still stepped over, so the arguments after it keep their places.
            auto text = [&]() {
                const char* v = "";
                if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING)
                    dbus_message_iter_get_basic(&args, &v);
                dbus_message_iter_next(&args);
                return std::string(v);
            };
            s.appName = text();
            // The id to replace is skipped, so a replacing call is recorded as a further entry
            // with a new id.
            dbus_message_iter_next(&args);  // replaces_id
            text();                         // icon
            s.summary = text();
            s.body = text();
            DBusMessageIter list;
            // The inner iterator walks the array while the outer one stays on it, which is why the
            // outer one still has to step past the actions afterwards.
            dbus_message_iter_recurse(&args, &list);
            while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING) {
                const char* v = "";
                dbus_message_iter_get_basic(&list, &v);
                s.actions.emplace_back(v);
                dbus_message_iter_next(&list);
            }
            dbus_message_iter_next(&args);  // actions
            dbus_message_iter_next(&args);  // hints
            dbus_int32_t timeout = 0;
            if (dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_INT32)
                dbus_message_iter_get_basic(&args, &timeout);
            s.timeoutMs = timeout;
            {
                std::lock_guard lock(_mutex);
                // Counted up before use, so the first notification gets id 1. The entry is stored
                // before the reply is sent, so a caller that has its id can already find it in
                // shown().
                s.id = ++_nextId;
                _shown.push_back(s);
            }
            reply = dbus_message_new_method_return(m);
            dbus_uint32_t id = s.id;
            dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
        } else if (dbus_message_is_method_call(m, "org.freedesktop.Notifications", "CloseNotification")) {
            dbus_uint32_t id = 0;
            DBusError error;
            dbus_error_init(&error);
            // Arguments that do not fit leave the closed list as it was, yet the caller still gets
            // its reply.
            if (dbus_message_get_args(m, &error, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID)) {
                std::lock_guard lock(_mutex);
                _closed.push_back(id);
            }
            dbus_error_free(&error);
            if (!dbus_message_get_no_reply(m)) reply = dbus_message_new_method_return(m);
        } else if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
                   !dbus_message_get_no_reply(m)) {
            // Answering unknown methods with an error spares the caller from waiting for its
            // timeout. Signals and replies from others are not method calls and get no answer.
            reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "not offered here");
        }
        if (reply) {
            // Sending takes its own reference to the message, so ours is dropped right after. The
            // data goes out as the loop goes on reading and writing.
            dbus_connection_send(_connection, reply, nullptr);
            dbus_message_unref(reply);
        }
    }

    DBusConnection* _connection = nullptr;
    std::string _error;
    // Guards the three lists and the id counter, which are shared between the loop and the test's
    // thread.
    std::mutex _mutex;
    std::vector<Shown> _shown;
    std::vector<std::uint32_t> _closed;
    std::vector<std::pair<std::uint32_t, std::string>> _presses;
    std::uint32_t _nextId = 0;
    // Atomic because the destructor sets it on one thread while the loop reads it on another
    // without the mutex.
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

}  // namespace varn::testing
