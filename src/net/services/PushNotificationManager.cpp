/*
 * Registers this install with the push service and turns what arrives into invitation events in
 * the game or notices on the desktop. InitPush builds the client once a session ticket exists;
 * opened and foreground notifications travel through the dispatcher's queue to OnIncoming on the
 * main loop, while tray notices go to the desktop straight from the client's thread. Update and
 * OnApplicationPause report foreground changes, and coming back opens the tray. What links desktop
 * notices to pushes is shared by both threads under _desktopMutex. A separate agent program can be
 * put in the autostart for when the game is closed.
 */
#include "src/net/services/PushNotificationManager.h"

#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "engine/app/App.h"
#include "engine/app/SingleInstance.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/notify/DesktopNotifications.h"
#include "engine/platform/DeviceServices.h"
#include "engine/platform/SettingsStore.h"
#include "sdk/realtime/EnetTransport.h"
#include "src/backend/BackendManager.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/LKeys.h"
#include "src/player/Notices.h"
#include "src/player/PlayerProfile.h"
#include "src/util/AutostartEntry.h"
#include "src/util/MainThreadDispatcher.h"
#include "src/util/ServiceAddress.h"
#include "src/util/SpawnDetached.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(PushNotificationManager);

namespace {

using Instance = engine::SingleInstance<PushNotificationManager>;

// Two digits per byte, so 16 bytes give 32 characters. The high half comes first: 0x3c is written
// as "3", then "c".
std::string RandomHex(std::size_t bytes) {
    std::random_device device;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned value = device() & 0xffu;
        out += kDigits[value >> 4];
        out += kDigits[value & 0xfu];
    }
    return out;
}

}  // namespace

PushNotificationManager::PushNotificationManager() = default;
PushNotificationManager::~PushNotificationManager() = default;

PushNotificationManager* PushNotificationManager::instance() {
    return Instance::Get();
}
PushNotificationManager* PushNotificationManager::instance(engine::App& app) {
    return Instance::Get(app);
}

void PushNotificationManager::Awake() {
    // A second copy fails the claim and keeps _isInstance false. InitPush then refuses to build a
    // client for it, and OnDestroy leaves the holder's claim alone.
    if (!Instance::Claim(*this)) return;
    _isInstance = true;
}

void PushNotificationManager::OnDestroy() {
    if (!_isInstance) return;
    // The client goes before the desktop link, because its tray handler uses that link. The lock
    // is needed since ShowOnDesktop reads _desktop on the client's thread.
    _client.reset();
    {
        std::lock_guard lock(_desktopMutex);
        _desktop.reset();
    }
    Instance::Release(*this);
}

std::size_t PushNotificationManager::desktopShownCount() const {
    // The client's thread adds to this map, so even reading its size takes the lock.
    std::lock_guard lock(_desktopMutex);
    return _desktopShown.size();
}

bool PushNotificationManager::hasDesktop() const {
    std::lock_guard lock(_desktopMutex);
    return _desktop != nullptr;
}

// Empty when the file does not exist or its first line is blank; DeviceID takes that as the sign
// to make a new id.
std::string PushNotificationManager::StoredDeviceID(const std::filesystem::path& dataDir) {
    std::string id;
    if (std::ifstream in(dataDir / kDeviceIDFileName); in) std::getline(in, id);
    return id;
}

// Stable per install: made once and kept in the data folder.
std::string PushNotificationManager::DeviceID() {
    const std::filesystem::path file = app()->dataDir() / kDeviceIDFileName;
    std::string id = StoredDeviceID(app()->dataDir());
    if (id.empty()) {
        id = RandomHex(16);
        // Neither a folder error nor a failed write stops the call: the id just made is returned
        // and serves this run.
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        std::ofstream(file) << id << '\n';
    }
    return id;
}

// An empty factory means the address could not be resolved; InitPush then stops without a client,
// and a later call may try again.
push::TransportFactory PushNotificationManager::NetworkTransports() {
    const GameData& data = GameSkinData::gameSkin().currentGameData();
    auto address = ServiceAddressLookup::Resolve(
        data.serviceHost, 0, kPushPortName, ServiceAddressLookup::LocalDaemonPortsFile(app()->dataDir()));
    if (!address) {
        engine::Log::Warning("Push service address: " + address.error().message);
        return {};
    }
    const realtime::EnetEndpoint endpoint{address.value().host,
                                          static_cast<std::uint16_t>(address.value().port)};
    // The endpoint is captured by value, so each transport the client asks for goes to the address
    // found here, without a new lookup.
    return [endpoint] { return std::make_unique<realtime::EnetTransport>(endpoint); };
}

void PushNotificationManager::InitPush() {
    // Repeated calls do nothing once a client exists. The early returns below come before it is
    // built, so a call made too soon, such as before login, can be followed by another.
    if (!_isInstance || _client) return;
    auto* dispatcher = MainThreadDispatcher::instance();
    if (!dispatcher) return;  // nowhere to hand the notifications to
    Link link;
    // A Link placed in the app's slot can supply the ticket, the transports and the desktop bus
    // address; the usual sources serve only where it gives no ticket or transport function.
    if (Link* configured = app()->FindSlot<Link>()) link = *configured;
    std::string ticket;
    if (link.sessionTicket)
        ticket = link.sessionTicket();
    else if (auto* backend = BackendManager::instance())
        ticket = backend->sessionTicket();
    if (ticket.empty()) return;  // no login in this run: nobody to register as
    push::TransportFactory transports = link.transports ? link.transports : NetworkTransports();
    if (!transports) return;

    // Only the queue crosses threads: the dispatcher may be gone by the time a push arrives.
    std::weak_ptr<DispatchQueue> queue = dispatcher->queue();
    engine::Handle<PushNotificationManager> self(this);
    // The way from the client's threads to the main loop. The queue is checked when the work is
    // handed over and this object when the work runs; if either has gone by then, the work is
    // dropped.
    _toMainLoop = [queue, self](std::function<void(PushNotificationManager&)> work) {
        if (auto q = queue.lock())
            q->Enqueue([self, work = std::move(work)] {
                if (PushNotificationManager* me = self.get()) work(*me);
            });
    };
    const MainLoopHand toMainLoop = _toMainLoop;

    // Both texts are kept as members because ShowOnDesktop needs them on the client's thread,
    // where it should not have to ask the device or the language tables.
    _productName = app()->device().productName();
    _joinLabel = Game::GetLocTxt(LKeys::JOIN);
    if (link.desktop) {
        auto desktop = engine::DesktopNotifications::Connect(_productName, link.desktopBusAddress);
        if (desktop) {
            engine::App* owner = app();
            desktop.value()->SetActionHandler(
                [toMainLoop, owner](std::uint32_t id, const std::string& action) {
                    // The window is asked to come up at once; the action itself waits for the main
                    // loop, where OnDesktopAction opens the push.
                    owner->RequestRaise();
                    toMainLoop([id, action](PushNotificationManager& me) { me.OnDesktopAction(id, action); });
                });
            std::lock_guard lock(_desktopMutex);
            // Stored before the client is created, so the first tray notice already finds the
            // desktop link.
            _desktop = std::move(desktop).value();
        } else {
            // Not a fault: the tray then waits for the window to come back.
            engine::Log::Info("Push: " + desktop.error().message);
        }
    }

    push::PushClientConfig config;
    config.deviceId = DeviceID();
    config.statePath = (app()->dataDir() / kStateFileName).string();
    config.askPermission = [self](std::function<void(bool)> answer) {
        // Asked from InitPush, on the main loop.
        if (PushNotificationManager* me = self.get()) me->AskPermission(std::move(answer));
    };
    config.log = [](wire::LogLevel level, std::string_view line) {
        if (level >= wire::LogLevel::Warn)
            engine::Log::Warning(line);
        else
            engine::Log::Debug(line);
    };
    _client = std::make_unique<push::PushClient>(std::move(transports), std::move(config));

    // The handlers go in before Initialize, so that nothing delivered from then on finds the
    // client without a receiver.
    InstallHandlers();
    _client->SetRequiresUserPrivacyConsent(false);
    _client->Initialize(_appID);
    _client->ClearNotifications();
    _client->SetSubscription(true);
    // Waits here until the client has finished setting the language; the later permission prompt,
    // by contrast, is left to answer in its own time.
    _client->SetLanguage("en").wait();
    if (engine::Log::debugEnabled()) _client->SetLogLevel(wire::LogLevel::Info, wire::LogLevel::Error);
    // Update reports only changes of this value, so the starting state has to be told to the
    // client here.
    _foreground = !app()->inBackground() && app()->focused();
    _client->SetInForeground(_foreground);
    // The answer comes later, from the dialog; nothing waits for it here.
    if (_client->permission() != push::PermissionState::Granted) {
        (void)_client->PromptForPushNotifications();
    } else if (agentAutostart()) {
        // Written again: the game or its data folder may have moved, or the language changed.
        if (auto kept = SetAgentAutostart(true); !kept) engine::Log::Warning("Push: " + kept.error().message);
    } else {
        // Reached only when permission was granted earlier and no autostart entry exists. After a
        // fresh prompt, AskPermission makes the same offer itself following a yes.
        InvokeDelayed("OfferAgent", kAgentOfferDelaySeconds, [this] { OfferAgent(); });
    }
    _client->SetSessionTicket(std::move(ticket));
}

// Used by InitPush and again by OnEnable, since OnDisable clears all three handlers.
void PushNotificationManager::InstallHandlers() {
    const MainLoopHand toMainLoop = _toMainLoop;
    _client->SetNotificationOpenedHandler([toMainLoop](const push::NotificationOpenedResult& r) {
        toMainLoop([n = r.notification](PushNotificationManager& me) { me.OnIncoming(n); });
    });
    _client->SetNotificationWillShowInForegroundHandler(
        [toMainLoop](const push::PushNotification& n) -> std::optional<push::PushNotification> {
            toMainLoop([n](PushNotificationManager& me) { me.OnIncoming(n); });
            // In the foreground the game shows it as its own dialog; the tray stays for the rest.
            return std::nullopt;
        });
    // Called directly instead of through the queue: no frames run in the background, so a queued
    // notice would not appear until the player was already back.
    _client->SetNotificationToTrayHandler([this](const push::PushNotification& n) { ShowOnDesktop(n); });
}

void PushNotificationManager::OnEnable() {
    // Enabling before InitPush finds no client and has nothing to do; InitPush installs the
    // handlers itself.
    if (!_isInstance || !_client) return;
    InstallHandlers();
    // What came while nothing listened waits in the tray.
    if (_foreground) OpenTray();
}

void PushNotificationManager::OnDisable() {
    if (!_isInstance || !_client) return;
    // Empty handlers stop the client from calling into this object while it is disabled; the
    // client itself stays registered.
    _client->SetNotificationOpenedHandler({});
    _client->SetNotificationWillShowInForegroundHandler({});
    _client->SetNotificationToTrayHandler({});
}

// The client's permission question as a game dialog. Yes and no both reach the client through
// answer; a cancel calls nothing.
void PushNotificationManager::AskPermission(std::function<void(bool)> answer) {
    AlertNotice alert;
    alert.title = Game::GetLocTxt(LKeys::ALLOWNOTIFICATIONS);
    alert.body = Game::GetLocTxt(LKeys::ALLOWNOTIFICATIONSMESSAGE);
    alert.ok = Game::GetLocTxt(LKeys::YES);
    alert.no = Game::GetLocTxt(LKeys::NO);
    // A back-key cancel is no answer: the question comes again at the next start.
    engine::Handle<PushNotificationManager> self(this);
    alert.onAnswer = [answer = std::move(answer), self](bool yes, bool cancel) {
        if (cancel) return;
        answer(yes);
        // Whoever wants invitations on the desktop may want them with the game closed too; the
        // next question waits until this dialog has gone.
        if (PushNotificationManager* me = self.get(); me && yes)
            me->InvokeDelayed("OfferAgent", kAgentOfferDelaySeconds, [me] { me->OfferAgent(); });
    };
    Notices::Alert(std::move(alert));
}

// --- the desktop agent

std::filesystem::path PushNotificationManager::AgentProgram() {
    namespace fs = std::filesystem;
    // The error code overloads keep a failed file check from throwing; it counts as not found. An
    // empty result tells the callers that there is no agent to start or install.
    std::error_code ec;
    // A set variable decides alone: if it names no regular file the result is empty, and the
    // places beside the game are not tried.
    if (const char* path = std::getenv("VARN_NOTIFY_PATH"); path && *path)
        return fs::is_regular_file(path, ec) ? fs::path(path) : fs::path();
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // For a game at /opt/varn/bin/game this tries /opt/varn/bin/varn-notify, then
    // /opt/varn/varn-notify/varn-notify. The first that is a regular file and executable wins.
    for (const fs::path& candidate : {self.parent_path() / "varn-notify",
                                      self.parent_path().parent_path() / "varn-notify" / "varn-notify"})
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    return {};
}

bool PushNotificationManager::agentAutostart() const {
    // The autostart entry itself is the setting; no second flag is kept that could disagree with
    // it.
    return AutostartEntry(kAgentEntryFileName).installed();
}

// The program first, then pairs of option and value. The first element is empty when no agent is
// found, so callers check AgentProgram before using the command.
std::vector<std::string> PushNotificationManager::AgentCommand() const {
    const GameData& data = GameSkinData::gameSkin().currentGameData();
    std::error_code ec;
    const std::filesystem::path game = std::filesystem::read_symlink("/proc/self/exe", ec);
    return {AgentProgram().string(),
            "--data-dir",
            app()->dataDir().string(),
            "--game",
            game.string(),
            "--service-host",
            data.serviceHost.empty() ? "127.0.0.1" : data.serviceHost,
            "--http-port",
            std::to_string(data.httpPort),
            "--title-id",
            data.backendTitleID,
            "--app-id",
            _appID,
            "--product",
            app()->device().productName(),
            "--join-label",
            Game::GetLocTxt(LKeys::JOIN)};
}

Status PushNotificationManager::SetAgentAutostart(bool on) {
    const AutostartEntry entry(kAgentEntryFileName);
    // Switching off comes before the check for the program, so the entry can still be removed
    // after the agent has been uninstalled.
    if (!on) return entry.Remove();
    if (AgentProgram().empty())
        return Error{1, "varn-notify is not installed beside the game (or set VARN_NOTIFY_PATH)"};
    const std::string product = app()->device().productName();
    return entry.Install(product + " invitations", Game::GetLocTxt(LKeys::NOTIFYWHENCLOSED), AgentCommand());
}

void PushNotificationManager::StartAgentIfWanted() const {
    // The player's wish is read from the autostart entry; without it, or without the program,
    // nothing is started and nothing logged.
    if (!agentAutostart() || AgentProgram().empty()) return;
    if (auto started = SpawnDetached(AgentCommand()); !started)
        engine::Log::Warning("Push: " + started.error().message);
}

// Asked once per install, and only where the agent is there to be started.
void PushNotificationManager::OfferAgent() {
    engine::SettingsStore& settings = app()->settings();
    if (settings.HasKey(kAgentOfferedKey) || agentAutostart() || AgentProgram().empty()) return;
    // Marked and saved before the dialog opens, so a cancel also counts as asked, unlike the
    // permission question, which returns at the next start.
    settings.SetInt(kAgentOfferedKey, 1);
    if (auto saved = settings.Save(); !saved) engine::Log::Warning("Push: " + saved.error().message);
    AlertNotice alert;
    alert.title = Game::GetLocTxt(LKeys::NOTIFYWHENCLOSED);
    alert.body = Game::GetLocTxt(LKeys::NOTIFYWHENCLOSEDMESSAGE);
    alert.ok = Game::GetLocTxt(LKeys::YES);
    alert.no = Game::GetLocTxt(LKeys::NO);
    engine::Handle<PushNotificationManager> self(this);
    alert.onAnswer = [self](bool yes, bool cancel) {
        PushNotificationManager* me = self.get();
        // No and cancel both leave the autostart as it is.
        if (!me || !yes || cancel) return;
        if (auto done = me->SetAgentAutostart(true); !done) {
            engine::Log::Warning("Push: " + done.error().message);
            Notices::Toast(Game::GetLocTxt(LKeys::NOTIFYAGENTMISSING), kSameGameToastSeconds);
        }
    };
    Notices::Alert(std::move(alert));
}

void PushNotificationManager::Publish(const std::string& pushID) {
    engine::Log::Info("Push: subscription user id " + pushID);
    // A filled _localUserID ends the polling in Update; _servicePushID is the return address
    // InviteFriend puts in its invitations.
    _localUserID = pushID;
    _servicePushID = pushID;
    PlayerProfile::SetPushID(pushID);
    // Public, so that friends can read it and address this device.
    if (auto* backend = BackendManager::instance()) backend->UpdateUserData(kPushIDKey, pushID, false);
}

void PushNotificationManager::Update() {
    if (!_client) return;
    // The push id comes with the registration, some frames after InitPush.
    if (_localUserID.empty()) {
        // The id is empty until the client has registered, so this asks each frame and publishes
        // once.
        if (std::string id = _client->userId(); !id.empty()) Publish(id);
    }
    const bool foreground = !app()->inBackground() && app()->focused();
    // Only a change goes further: a visible window that loses focus counts as leaving the
    // foreground, and regaining focus opens the tray.
    if (foreground == _foreground) return;
    _foreground = foreground;
    _client->SetInForeground(foreground);
    if (foreground) OpenTray();
}

void PushNotificationManager::OnApplicationPause(bool paused) {
    // No frames run in the background: the client learns it here, not in Update.
    if (!_isInstance || !_client || !paused) return;
    // Setting this to false also makes the first Update after the return see a change, which is
    // what opens the tray.
    _foreground = false;
    _client->SetInForeground(false);
}

// Back in the window: what arrived meanwhile is handled as opened, and leaves the desktop.
void PushNotificationManager::OpenTray() {
    const std::vector<push::PushNotification> tray = _client->tray();
    std::shared_ptr<engine::DesktopNotifications> desktop;
    std::map<std::uint32_t, std::uint64_t> shown;
    {
        // One locked step takes the shown notices, empties the shared map and marks the tray's ids
        // as opened. ShowOnDesktop therefore either recorded its notice before this, and it is
        // closed below, or finds the mark afterwards and closes it itself.
        std::lock_guard lock(_desktopMutex);
        desktop = _desktop;
        shown.swap(_desktopShown);
        for (const push::PushNotification& n : tray) _openedFromTray.insert(n.id);
    }
    // The desktop and client calls run without the lock; the shared pointer copied above keeps the
    // link alive meanwhile.
    if (desktop)
        for (const auto& [desktopId, pushId] : shown) desktop->Close(desktopId);
    for (const push::PushNotification& n : tray) _client->OpenNotification(n.id);
}

// On the client's thread.
void PushNotificationManager::ShowOnDesktop(const push::PushNotification& notification) {
    std::shared_ptr<engine::DesktopNotifications> desktop;
    {
        // Only the pointer is copied under the lock, so the main loop is not held up while the
        // desktop shows the notice.
        std::lock_guard lock(_desktopMutex);
        desktop = _desktop;
    }
    if (!desktop || !_client || _client->permission() != push::PermissionState::Granted) return;
    std::vector<engine::DesktopNotifications::Action> actions{{"default", _joinLabel}};
    // Invite writes its payload under this same key. Without an entry that reads as an invitation
    // the notice is still shown, just without the join action.
    auto data = notification.additionalData.find("data");
    const bool invitation =
        data != notification.additionalData.end() && PushPayload::ReadInvitation(data->second);
    if (invitation) actions.push_back({kJoinAction, _joinLabel});
    auto shown = desktop->Show(_productName, notification.body, actions, invitation ? 0 : -1);
    if (!shown) {
        engine::Log::Warning("Push: " + shown.error().message);
        return;
    }
    {
        std::lock_guard lock(_desktopMutex);
        // Say push 7 was shown as desktop notice 42. If OpenTray has not taken 7, the map gets 42
        // to 7 for a later click; if it has, nothing is recorded and 42 is closed below.
        if (!_openedFromTray.count(notification.id)) {
            _desktopShown[shown.value()] = notification.id;
            return;
        }
    }
    desktop->Close(shown.value());  // the window took it while the desktop was showing it
}

void PushNotificationManager::OnDesktopAction(std::uint32_t desktopId, const std::string& action) {
    std::uint64_t pushId = 0;
    {
        std::lock_guard lock(_desktopMutex);
        auto it = _desktopShown.find(desktopId);
        if (it == _desktopShown.end()) return;  // not ours, or handled already
        pushId = it->second;
        // Erased under the same lock that found it, so a second action on the notice, or one after
        // OpenTray took the map, finds nothing and the push is not opened twice.
        _desktopShown.erase(it);
    }
    // Only the join action is passed on by name; a click on the notice itself opens the push with
    // an empty action.
    if (_client) _client->OpenNotification(pushId, action == kJoinAction ? kJoinAction : "");
}

// Sends invitations and answers alike: message is the text a person reads, data the payload that
// OnIncoming on the other device takes apart.
void PushNotificationManager::Invite(const std::string& toUseID, const std::string& message,
                                     const std::string& data) {
    if (!_client || toUseID.empty()) {
        engine::Log::Info("Push: not registered, push not sent");
        return;
    }
    push::PostOptions options;
    options.contents = {{"en", message}};
    options.data = {{"data", data}};
    options.includePlayerIds = {toUseID};
    // Fire and forget: the inviter's panel shows "Invite Sent" whatever the answer.
    (void)_client->PostNotification(std::move(options));
}

bool PushNotificationManager::InviteFriend(const std::string& friendPushID) {
    auto* rooms = RoomServiceManager::instance();
    // Needs a room to invite to, the friend's push id and this device's own, which is empty until
    // Publish has run.
    if (!rooms || !rooms->inRoom() || friendPushID.empty() || _servicePushID.empty()) return false;
    // A private room is named by its code.
    const std::string roomCode = rooms->roomCode();
    // One invitation per friend and room: a second try for the same pair returns false, while a
    // new room code allows another. The line break keeps the parts apart, so code "AB" with id
    // "C1" differs from "ABC" with "1".
    if (!_invited.insert(roomCode + "\n" + friendPushID).second) return false;
    const std::string name = PlayerProfile::playerName();
    // The payload carries the room code to join and this device's push id, so that the friend's
    // answer can be addressed back.
    Invite(friendPushID, name + " has invited you to a match.",
           PushPayload::Invitation({roomCode, name, PlayerProfile::guestAvatarIndex(), _servicePushID}));
    return true;
}

void PushNotificationManager::SendAnswer(const std::string& senderPushID, bool accepted) {
    const std::string name = PlayerProfile::playerName();
    Invite(senderPushID, name + (accepted ? " has accepted your invite." : " has rejected your invite."),
           PushPayload::Answer({accepted, PlayerProfile::backendID(), name}));
}

void PushNotificationManager::OnIncoming(const push::PushNotification& notification) {
    // The same notification can come both through the foreground handler and as an opened one;
    // only the first arrival of its id is acted on.
    if (!_handled.insert(notification.notificationId).second) return;
    engine::Log::Info("Push: notification " + notification.notificationId + " with " +
                      std::to_string(notification.additionalData.size()) + " data entries");
    auto entry = notification.additionalData.find("data");
    if (entry == notification.additionalData.end()) return;
    const std::string& data = entry->second;

    if (auto invitation = PushPayload::ReadInvitation(data)) {
        // Compares by the order of the screens: those before GameplayScreen get the menu event,
        // while from there on the match event is raised, unless the invitation is to the room the
        // player is already in.
        if (Game::uiScreen() < UIScreens::GameplayScreen) {
            onMenuInvitationEvent.Raise(*invitation);
            return;
        }
        auto* rooms = RoomServiceManager::instance();
        if (rooms && rooms->inRoom() && rooms->roomCode() == invitation->roomCode) {
            Notices::Toast("You are already in the same game.", kSameGameToastSeconds);
            return;
        }
        onMatchInvitationEvent.Raise(*invitation);
        return;
    }
    // An answer to an invitation is only logged, and a payload that reads as neither kind is
    // ignored.
    if (auto answer = PushPayload::ReadAnswer(data))
        engine::Log::Info(answer->accepted ? "Invitation accepted" : "Invitation rejected");
}

}  // namespace varn
