#include "src/net/services/PushNotificationManager.h"

#include <filesystem>
#include <fstream>
#include <random>

#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Object.h"
#include "engine/scene/BehaviourRegistry.h"
#include "engine/scene/SingleInstance.h"
#include "src/backend/BackendManager.h"
#include "src/match/GameSceneUIController.h"
#include "src/net/services/PushPayload.h"
#include "src/net/services/RoomServiceManager.h"
#include "src/player/Game.h"
#include "src/player/GameManager.h"
#include "src/player/LKeys.h"
#include "src/player/Notices.h"
#include "src/player/PlayerProfile.h"
#include "src/ui/menus/IntroScreenUIController.h"
#include "src/util/MainThreadDispatcher.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(PushNotificationManager);

namespace {

using Instance = engine::SingleInstance<PushNotificationManager>;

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

PushNotificationManager* PushNotificationManager::instance() {
    return Instance::Get();
}
PushNotificationManager* PushNotificationManager::instance(engine::App& app) {
    return Instance::Get(app);
}

void PushNotificationManager::Awake() {
    if (!Instance::Claim(*this)) return;
    _isInstance = true;
}

void PushNotificationManager::OnDisable() {
    if (!_client) return;
    _client->SetNotificationOpenedHandler({});
    _client->SetNotificationWillShowInForegroundHandler({});
}

void PushNotificationManager::OnDestroy() {
    if (!_isInstance) return;
    _client.reset();
    if (app()) GameSceneUIController::externalServices(*app()).postPush = {};
    Instance::Release(*this);
}

// Stable per install: made once and kept in the data folder.
std::string PushNotificationManager::DeviceID() {
    const std::filesystem::path file = app()->dataDir() / "push-device-id";
    std::string id;
    if (std::ifstream in(file); in) std::getline(in, id);
    if (id.empty()) {
        id = RandomHex(16);
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        std::ofstream(file) << id << '\n';
    }
    return id;
}

void PushNotificationManager::InitPush() {
    if (!_isInstance || _client) return;
    Link* link = app()->FindSlot<Link>();
    if (!link || !link->transports) {
        engine::Log::Info("Push: no push service configured");
        return;
    }
    auto* dispatcher = MainThreadDispatcher::instance();
    if (!dispatcher) return;  // nowhere to hand the notifications to
    std::string ticket;
    if (link->sessionTicket)
        ticket = link->sessionTicket();
    else if (auto* backend = BackendManager::instance())
        ticket = backend->sessionTicket();
    if (ticket.empty()) return;

    push::PushClientConfig config;
    config.deviceId = DeviceID();
    config.statePath = (app()->dataDir() / "push-state.json").string();
    _client = std::make_unique<push::PushClient>(link->transports, std::move(config));

    // Only the queue crosses threads: the dispatcher may be gone by the time a push arrives.
    std::weak_ptr<DispatchQueue> queue = dispatcher->queue();
    engine::Handle<PushNotificationManager> self(this);
    auto hand = [queue, self](const push::PushNotification& notification) {
        if (auto q = queue.lock())
            q->Enqueue([self, notification] {
                if (PushNotificationManager* me = self.get()) me->OnIncoming(notification);
            });
    };
    _client->SetNotificationOpenedHandler(
        [hand](const push::NotificationOpenedResult& r) { hand(r.notification); });
    _client->SetNotificationWillShowInForegroundHandler(
        [hand](const push::PushNotification& n) -> std::optional<push::PushNotification> {
            hand(n);
            return n;
        });
    _client->SetRequiresUserPrivacyConsent(false);
    _client->Initialize(_appID);
    _client->ClearNotifications();
    _client->SetSubscription(true);
    (void)_client->SetLanguage("en");
    if (engine::Log::debugEnabled()) _client->SetLogLevel(wire::LogLevel::Info, wire::LogLevel::Error);
    if (_client->permission() != push::PermissionState::Granted) (void)_client->PromptForPushNotifications();
    _client->SetSessionTicket(std::move(ticket));

    GameSceneUIController::externalServices(*app()).postPush =
        [self](const std::string& pushID, const std::string& text, const std::string& data) {
            if (PushNotificationManager* me = self.get()) me->Invite(pushID, text, data);
        };
}

// The push id comes with the registration, some frames after InitPush.
void PushNotificationManager::Update() {
    if (!_client || !_localUserID.empty()) return;
    std::string id = _client->userId();
    if (id.empty()) return;
    engine::Log::Info("Push: subscription user id " + id);
    _localUserID = id;
    _servicePushID = id;
    PlayerProfile::SetPushID(id);
    if (auto* backend = BackendManager::instance()) backend->UpdateUserData(kPushIDKey, id, false);
}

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
    (void)_client->PostNotification(std::move(options));
}

bool PushNotificationManager::InviteFriend(const std::string& friendPushID) {
    auto* rooms = RoomServiceManager::instance();
    if (!rooms || !rooms->inRoom() || friendPushID.empty() || _servicePushID.empty()) return false;
    const std::string roomCode = rooms->roomCode();
    if (!_invited.insert(roomCode + "\n" + friendPushID).second) return false;
    const std::string name = PlayerProfile::playerName();
    Invite(friendPushID, name + " has invited you to a match.",
           PushPayload::Invitation({roomCode, name, PlayerProfile::guestAvatarIndex(), _servicePushID}));
    return true;
}

void PushNotificationManager::SendAnswer(const std::string& senderPushID, bool accepted) {
    const std::string name = PlayerProfile::playerName();
    Invite(senderPushID, name + (accepted ? " has accepted your invite." : " has rejected your invite."),
           PushPayload::Answer({accepted, PlayerProfile::backendID(), name}));
}

void PushNotificationManager::AcceptInvitation(const InvitationPayload& invitation) {
    if (!Game::isConnectedToInternet()) {
        Notices::Toast(Game::GetLocTxt(LKeys::CHECKCONNECTION), kSameGameToastSeconds);
        return;
    }
    SendAnswer(invitation.senderPushId, true);
    GameGlobals& globals = Game::globals();
    globals.isInvitationMode = true;
    globals.invitedRoomCode = invitation.roomCode;
    GameManager* gm = GameManager::instance();
    if (gm && gm->introScreenUIController) gm->introScreenUIController->PlayOnlinePrivate();
}

void PushNotificationManager::ShowMenuInvite(const InvitationPayload& invitation) {
    engine::Handle<PushNotificationManager> self(this);
    AlertNotice alert;
    alert.title = "Invitation";
    alert.body = invitation.senderName + " has invited you to a private game. Do you accept?";
    alert.ok = "Yes";
    alert.no = "No";
    alert.onAnswer = [self, invitation](bool yes, bool) {
        PushNotificationManager* me = self.get();
        if (!me) return;
        if (yes)
            me->AcceptInvitation(invitation);
        else
            me->SendAnswer(invitation.senderPushId, false);
    };
    Notices::Alert(std::move(alert));
}

void PushNotificationManager::OnIncoming(const push::PushNotification& notification) {
    if (!_handled.insert(notification.notificationId).second) return;
    engine::Log::Info("Push: notification " + notification.notificationId + " with " +
                      std::to_string(notification.additionalData.size()) + " data entries");
    auto entry = notification.additionalData.find("data");
    if (entry == notification.additionalData.end()) return;
    const std::string& data = entry->second;

    if (auto invitation = PushPayload::ReadInvitation(data)) {
        if (Game::uiScreen() < UIScreens::GameplayScreen) {
            ShowMenuInvite(*invitation);
            return;
        }
        auto* rooms = RoomServiceManager::instance();
        if (rooms && rooms->inRoom() && rooms->roomCode() == invitation->roomCode) {
            Notices::Toast("You are already in the same game.", kSameGameToastSeconds);
            return;
        }
        GameManager* gm = GameManager::instance();
        if (gm && gm->gameSceneUIController)
            gm->gameSceneUIController->ShowInvite(invitation->senderPushId, invitation->roomCode,
                                                  invitation->senderName, {}, true);
        return;
    }
    if (auto answer = PushPayload::ReadAnswer(data))
        engine::Log::Info(answer->accepted ? "Invitation accepted" : "Invitation rejected");
}

}  // namespace varn
