/*
 * Keeps a device registered with a push service over one link, sends posts, and hands received
 * notifications to the application. The public methods take _mutex and mostly just change state or
 * queue work; a single thread started by the constructor repeats Step, which opens or closes the
 * link, polls it and settles posts under that lock. Step collects handler calls in a list that Run
 * executes after the lock is released. Posts wait in _posts with their promises until an answer, a
 * deadline, a lost link or shutdown settles them. The last handed id and the permission survive
 * restarts in a small JSON file.
 */
#include "sdk/push/PushClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace varn::push {
namespace {

// A monotonic clock, so changes to the wall clock do not disturb post deadlines or reconnect
// delays. The values mean nothing in another run and must not be saved.
std::int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// LoadState compares against the same "granted" and "denied" spellings, so change both together.
// "not-determined" matches neither there and leaves the default in place.
const char* PermissionName(PermissionState p) {
    switch (p) {
        case PermissionState::Granted:
            return "granted";
        case PermissionState::Denied:
            return "denied";
        case PermissionState::NotDetermined:
            break;
    }
    return "not-determined";
}

}  // namespace

PushClient::PushClient(TransportFactory transports, PushClientConfig config)
    : _transports(std::move(transports)), _config(std::move(config)) {
    // Runs before the thread exists, so it needs no lock; starting the thread last lets it see the
    // loaded state.
    LoadState();
    _thread = std::thread([this] { Run(); });
}

PushClient::~PushClient() {
    _stop = true;
    // Joined without holding _mutex, because the thread takes that lock in Step and would
    // otherwise block the join. After it, no Step can touch the transport or the posts.
    _thread.join();
    std::lock_guard lock(_mutex);
    if (_transport) _transport->Close();
    // Settles sent and unsent posts alike, so waiting callers get an error value instead of a
    // broken promise.
    FailPosts(false, PushCode::ServiceUnavailable, "the push client is stopping");
}

// The callers here hold _mutex, which also guards _logLevel, so the configured log callback runs
// with the lock held.
void PushClient::Log(wire::LogLevel level, const std::string& line) const {
    if (_config.log && level >= _logLevel) _config.log(level, line);
}

void PushClient::LoadState() {
    if (_config.statePath.empty()) return;
    std::ifstream in(_config.statePath);
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, bad JSON comes back as a discarded value, which the object check
    // below rejects.
    const auto state = nlohmann::json::parse(text.str(), nullptr, false);
    if (!state.is_object()) return;  // unreadable: start afresh rather than refuse to run
    // A negative number or another type is ignored, and _lastHanded keeps its initial value.
    if (state.contains("lastHandedId") && state["lastHandedId"].is_number_unsigned())
        _lastHanded = state["lastHandedId"].get<std::uint64_t>();
    const std::string permission = state.value("permission", "");
    if (permission == "granted") _permission = PermissionState::Granted;
    if (permission == "denied") _permission = PermissionState::Denied;
}

// The caller must hold _mutex. An observer reads the state file but does not write it, so it
// cannot move the recorded id past what the application itself was handed.
void PushClient::SaveStateLocked() {
    if (_config.statePath.empty() || _config.observer) return;
    const nlohmann::json state = {{"lastHandedId", _lastHanded}, {"permission", PermissionName(_permission)}};
    // Written whole and renamed over the old one, so a crash leaves one or the other.
    const std::string temp = _config.statePath + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << state.dump();
        // Flushed before the check so that a failed write shows in the stream state. On failure
        // the old file stays as it was, and the closing brace closes the temporary file before the
        // rename.
        out.flush();
        if (!out) {
            Log(wire::LogLevel::Error, "cannot write the push state to " + temp);
            return;
        }
    }
    std::error_code error;
    std::filesystem::rename(temp, _config.statePath, error);
    if (error) Log(wire::LogLevel::Error, "cannot replace " + _config.statePath + ": " + error.message());
}

void PushClient::SetNotificationOpenedHandler(OpenedHandler handler) {
    std::lock_guard lock(_mutex);
    _opened = std::move(handler);
}
void PushClient::SetNotificationWillShowInForegroundHandler(WillShowHandler handler) {
    std::lock_guard lock(_mutex);
    _willShow = std::move(handler);
}
void PushClient::SetNotificationToTrayHandler(TrayHandler handler) {
    std::lock_guard lock(_mutex);
    _toTray = std::move(handler);
}
void PushClient::SetRequiresUserPrivacyConsent(bool required) {
    std::lock_guard lock(_mutex);
    _consentRequired = required;
}
void PushClient::ProvideUserConsent(bool granted) {
    std::lock_guard lock(_mutex);
    _consentGiven = granted;
}
void PushClient::Initialize(std::string appId) {
    std::lock_guard lock(_mutex);
    _appId = std::move(appId);
    _initialized = true;
}
// Clears both things that hold back a connection, the refusal and the backoff time, so the next
// Step may connect at once if the other conditions hold.
void PushClient::SetSessionTicket(std::string ticket) {
    std::lock_guard lock(_mutex);
    _ticket = std::move(ticket);
    _ticketRefused = false;
    _reconnectAtMs = 0;
    // A link signed in with an older ticket keeps its registration: the push id is the same.
}
void PushClient::ClearNotifications() {
    std::lock_guard lock(_mutex);
    _tray.clear();
}
void PushClient::SetSubscription(bool enabled) {
    std::lock_guard lock(_mutex);
    _enabled = enabled;
}
bool PushClient::subscribed() const {
    std::lock_guard lock(_mutex);
    return _enabled;
}
// The future is ready on return; the language applies to notifications received from then on, as
// OnNotification picks the text on arrival.
std::future<void> PushClient::SetLanguage(std::string language) {
    std::promise<void> done;
    {
        std::lock_guard lock(_mutex);
        _language = std::move(language);
    }
    done.set_value();
    return done.get_future();
}
void PushClient::SetLogLevel(wire::LogLevel logLevel, wire::LogLevel) {
    // The alert level has no meaning on a desktop: nothing pops up for a log line.
    std::lock_guard lock(_mutex);
    _logLevel = logLevel;
}
PermissionState PushClient::permission() const {
    std::lock_guard lock(_mutex);
    return _permission;
}

// Asks only while the permission is undecided and an asker is configured. Otherwise the future is
// ready at once, and an undecided permission without an asker becomes Granted and is saved.
std::future<bool> PushClient::PromptForPushNotifications() {
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<bool>>();
    auto future = promise->get_future();
    std::function<void(std::function<void(bool)>)> ask;
    {
        std::lock_guard lock(_mutex);
        if (_permission != PermissionState::NotDetermined || !_config.askPermission) {
            if (_permission == PermissionState::NotDetermined) {
                _permission = PermissionState::Granted;
                SaveStateLocked();
            }
            promise->set_value(_permission == PermissionState::Granted);
            return future;
        }
        ask = _config.askPermission;
    }
    // Called without the lock, since the asker may answer before it returns and the answer takes
    // _mutex. It must answer once, as a promise can be set only once, and while this client still
    // exists.
    ask([this, promise](bool granted) {
        {
            std::lock_guard lock(_mutex);
            _permission = granted ? PermissionState::Granted : PermissionState::Denied;
            SaveStateLocked();
        }
        promise->set_value(granted);
    });
    return future;
}

std::string PushClient::userId() const {
    std::lock_guard lock(_mutex);
    return _pushId;
}
std::uint64_t PushClient::lastHandedId() const {
    std::lock_guard lock(_mutex);
    return _lastHanded;
}

// Only queues the post; Step sends it once the device is registered. The deadline runs from here,
// so time spent waiting for a link counts too.
std::future<Result<PostResult>> PushClient::PostNotification(PostOptions options) {
    std::lock_guard lock(_mutex);
    PendingPost post;
    post.requestId = ++_nextRequest;
    post.message = push::PostNotification{post.requestId, std::move(options.contents),
                                          std::move(options.data), std::move(options.includePlayerIds)};
    post.deadlineMs = SteadyMs() + _config.postTimeoutMs;
    auto future = post.promise.get_future();
    // Entries stay in _posts until settled, so the limit covers sent posts awaiting an answer as
    // well as unsent ones.
    if (_posts.size() >= _config.maxQueuedPosts) {
        post.promise.set_value(Error{PushCode::RateLimited, "too many posts waiting for the push service"});
        return future;
    }
    _posts.emplace(post.requestId, std::move(post));
    return future;
}

std::vector<PushNotification> PushClient::tray() const {
    std::lock_guard lock(_mutex);
    return _tray;
}

void PushClient::OpenNotification(std::uint64_t id, std::string actionId) {
    std::lock_guard lock(_mutex);
    auto it = std::find_if(_tray.begin(), _tray.end(), [&](const auto& n) { return n.id == id; });
    // With an unknown id or no opened handler nothing happens, and the notification stays in the
    // tray.
    if (it == _tray.end() || !_opened) return;
    NotificationOpenedResult result{std::move(*it), std::move(actionId)};
    _tray.erase(it);
    // The opened handler runs on the client's thread, like every other handler.
    _calls.push_back([handler = _opened, result = std::move(result)] { handler(result); });
}

void PushClient::SetInForeground(bool inForeground) {
    std::lock_guard lock(_mutex);
    _inForeground = inForeground;
}

// The caller must hold _mutex. Step evaluates this on each pass, so the setters need only change a
// flag to have the link opened or closed.
bool PushClient::ShouldConnectLocked() const {
    return _initialized && _enabled && !_ticket.empty() && !_ticketRefused &&
           (!_consentRequired || _consentGiven);
}

void PushClient::Run() {
    while (!_stop.load()) {
        std::vector<std::function<void()>> calls;
        Step(SteadyMs(), calls);
        for (auto& call : calls) call();  // handlers run without the lock held
        // After handlers have run the next Step follows without a pause, which lets it acknowledge
        // what they were given. An idle pass waits 5 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(calls.empty() ? 5 : 0));
    }
}

void PushClient::Step(std::int64_t nowMs, std::vector<std::function<void()>>& calls) {
    std::lock_guard lock(_mutex);
    // Calls queued by OpenNotification come first in the list, ahead of those this step adds.
    calls = std::exchange(_calls, {});
    const bool wanted = ShouldConnectLocked();
    // A deliberate close bypasses LinkLost, so it adds no backoff and the link can reopen as soon
    // as it is wanted again.
    if (!wanted && _linkOpen) {
        _transport->Close();
        _linkOpen = false;
        _registered = false;
    }
    if (wanted && !_linkOpen && nowMs >= _reconnectAtMs) {
        // Created on first need and reused for later connections; the settings go in before the
        // first Open.
        if (!_transport) {
            _transport = _transports();
            // This thread polls the link all the time; a room link's idle keep-alive (a room
            // protocol ping) must never reach the push service.
            realtime::ServiceSettings settings;
            settings.backgroundKeepAliveMs = 0;
            _transport->ApplySettings(settings);
        }
        _transport->Open();
        _linkOpen = true;
    }
    if (!_toAcknowledge.empty() && _registered) {
        // Received in the step before, whose handlers have run since. The record goes first:
        // after the acknowledgement only the record tells a redelivery from a new one.
        SaveStateLocked();
        _transport->Send(Encode(PushClientMessage(Acknowledge{std::exchange(_toAcknowledge, {})})));
    }
    if (_linkOpen) {
        std::vector<realtime::TransportEvent> events;
        _transport->Poll(nowMs, events);
        for (auto& e : events) {
            // An earlier event in this batch may have ended the link, through a disconnect or a
            // refusal; the events after it belong to that ended link and are skipped.
            if (!_linkOpen) break;
            switch (e.kind) {
                case realtime::TransportEvent::Kind::Connected:
                    // Being connected is not enough: posts and acknowledgements wait until the
                    // service answers with Registered.
                    _transport->Send(Encode(
                        PushClientMessage(Register{kPushProtocol, _ticket, _config.deviceId, _appId})));
                    break;
                case realtime::TransportEvent::Kind::Message:
                    OnMessage(e.bytes, nowMs, calls);
                    break;
                case realtime::TransportEvent::Kind::Disconnected:
                    LinkLost(nowMs, std::string("link lost (") + wire::DisconnectCauseName(e.cause) + ")");
                    break;
            }
        }
    }
    // Runs with or without a link, so a post that could not be sent still times out. The deadline
    // is checked before sending, so an expired post is not sent late.
    for (auto it = _posts.begin(); it != _posts.end();) {
        if (nowMs >= it->second.deadlineMs) {
            it->second.promise.set_value(
                Error{PushCode::ServiceUnavailable, "the push service did not answer in time"});
            it = _posts.erase(it);
            continue;
        }
        if (_registered && !it->second.sent) {
            _transport->Send(Encode(PushClientMessage(it->second.message)));
            it->second.sent = true;
        }
        ++it;
    }
    // Comes last so that it covers the registration, acknowledgements and posts sent earlier in
    // this step.
    if (_linkOpen) _transport->Flush();
}

void PushClient::OnMessage(const wire::Bytes& bytes, std::int64_t nowMs,
                           std::vector<std::function<void()>>& calls) {
    auto decoded = DecodePushServerMessage(bytes);
    if (!decoded) {
        Log(wire::LogLevel::Warn, "push service sent a message we cannot read: " + decoded.error().message);
        return;
    }
    auto& message = decoded.value();
    if (auto* r = std::get_if<Registered>(&message)) {
        _pushId = r->pushId;
        _registered = true;
        // Reset on registration and not on connection, so a service that accepts links but keeps
        // refusing them still meets growing delays.
        _backoffMs = 0;
        Log(wire::LogLevel::Info, "push device registered");
    } else if (auto* p = std::get_if<PostResult>(&message)) {
        auto it = _posts.find(p->requestId);
        // The post was already settled, for example by its deadline, and its promise must not be
        // set twice.
        if (it == _posts.end()) return;
        if (p->code == PushCode::Ok)
            it->second.promise.set_value(std::move(*p));
        else
            it->second.promise.set_value(Error{p->code, p->message});
        _posts.erase(it);
    } else if (auto* n = std::get_if<Notification>(&message)) {
        OnNotification(std::move(*n), calls);
    } else if (auto* refused = std::get_if<Refused>(&message)) {
        Log(wire::LogLevel::Warn, "push service refused the link: " + refused->message);
        if (refused->code == PushCode::NotAuthenticated) {
            // Only a new ticket can help; posts waiting for registration fail with the reason.
            _ticketRefused = true;
            // Must come before LinkLost, which would otherwise fail the sent posts with its own
            // general reason.
            FailPosts(false, refused->code, refused->message);
        }
        _transport->Close();
        LinkLost(nowMs, "refused");
        // An observer yields: most likely the app itself has just taken the device's link.
        if (_config.observer) _enabled = false;
    }
}

void PushClient::OnNotification(Notification&& n, std::vector<std::function<void()>>& calls) {
    // Recorded before the duplicate check, so a redelivered notification is acknowledged again
    // too.
    if (!_config.observer) _toAcknowledge.push_back(n.id);
    // Relies on ids arriving in rising order. With _lastHanded at 7, ids up to 7 are dropped,
    // while 9 passes and becomes the new mark.
    if (n.id <= _lastHanded) return;  // a redelivery of one the application has
    _lastHanded = n.id;
    PushNotification shown;
    shown.id = n.id;
    shown.notificationId = std::to_string(n.id);
    // Falls back from the chosen language to English; with neither present the body keeps its
    // default and the notification is still handed on.
    auto body = n.contents.find(_language);
    if (body == n.contents.end()) body = n.contents.find("en");
    if (body != n.contents.end()) shown.body = body->second;
    shown.additionalData = std::move(n.data);
    shown.senderAccountId = std::move(n.senderAccountId);
    shown.senderPushId = std::move(n.senderPushId);
    shown.sentAtMs = n.sentAtMs;
    // In the background, or without a will-show handler, the notification goes straight to the
    // tray. The tray handler's call copies it first, because the next line moves it away.
    if (!_inForeground || !_willShow) {
        if (_toTray) calls.push_back([handler = _toTray, shown] { handler(shown); });
        _tray.push_back(std::move(shown));
        // One entry is added at a time, so removing the oldest one is enough to restore the limit.
        if (_tray.size() > _config.maxTray) _tray.erase(_tray.begin());
        return;
    }
    // The handler decides outside the lock; what it returns is shown.
    calls.push_back([this, handler = _willShow, shown = std::move(shown)] {
        auto show = handler(shown);
        if (!show) return;
        std::lock_guard lock(_mutex);
        _tray.push_back(std::move(*show));
        if (_tray.size() > _config.maxTray) _tray.erase(_tray.begin());
    });
}

void PushClient::LinkLost(std::int64_t nowMs, const std::string& why) {
    if (_linkOpen) Log(wire::LogLevel::Info, "push " + why);
    _linkOpen = false;
    _registered = false;
    _toAcknowledge.clear();  // unacknowledged ones come again and are dropped by id
    // A post sent on the lost link may or may not be stored: the caller is told, not guessed for.
    FailPosts(true, PushCode::ServiceUnavailable, "the link to the push service was lost before the answer");
    // Doubles the delay within the configured bounds; from 0 the clamp lifts it to the minimum.
    // With bounds of 1000 and 5000, successive losses wait 1000, 2000, 4000 and then 5000 ms.
    _backoffMs = std::clamp(_backoffMs * 2, _config.reconnectMinMs, _config.reconnectMaxMs);
    _reconnectAtMs = nowMs + _backoffMs;
}

// The caller must hold _mutex. With sentOnly, unsent posts stay queued for the next link, still
// under their original deadlines; without it every post is settled and removed.
void PushClient::FailPosts(bool sentOnly, int code, const std::string& why) {
    for (auto it = _posts.begin(); it != _posts.end();) {
        if (sentOnly && !it->second.sent) {
            ++it;
            continue;
        }
        it->second.promise.set_value(Error{code, why});
        it = _posts.erase(it);
    }
}

}  // namespace varn::push
