#include "src/backend/BackendManager.h"

#include <charconv>

#include "engine/app/App.h"
#include "engine/app/SingleInstance.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Log.h"
#include "sdk/backend/BackendClient.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/PlayerProfile.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(BackendManager);

namespace {

struct BackendSlot {
    std::unique_ptr<backend::BackendTransport> transport;  // waiting for the manager to take it
    engine::Event<bool, LoginType, bool, const BackendManager::LoginError&> onLogin;
    engine::Event<bool> onBackendSetupComplete;
    engine::Event<LKeys> onLoginStatus;
    engine::Event<const BackendAlert&> onAlert;
    engine::Event<bool> onShowLoginScreen;
};

BackendSlot& Slot() {
    return engine::App::Current().Slot<BackendSlot>();
}

}  // namespace

// --- lifecycle

BackendManager* BackendManager::instance() {
    return engine::SingleInstance<BackendManager>::Get();
}

void BackendManager::UseTransport(engine::App& app, std::unique_ptr<backend::BackendTransport> transport) {
    app.Slot<BackendSlot>().transport = std::move(transport);
    if (auto* manager = engine::SingleInstance<BackendManager>::Get(app)) manager->_session.ResetClient();
}

engine::Event<bool, LoginType, bool, const BackendManager::LoginError&>& BackendManager::onLoginEvent() {
    return Slot().onLogin;
}

engine::Event<bool>& BackendManager::onBackendSetupCompleteEvent() {
    return Slot().onBackendSetupComplete;
}

engine::Event<LKeys>& BackendManager::onLoginStatusEvent() {
    return Slot().onLoginStatus;
}

engine::Event<const BackendAlert&>& BackendManager::onAlertEvent() {
    return Slot().onAlert;
}

engine::Event<bool>& BackendManager::onShowLoginScreenEvent() {
    return Slot().onShowLoginScreen;
}

void BackendManager::Awake() {
    if (!engine::SingleInstance<BackendManager>::Claim(*this)) return;
    _claimed = true;
    _playerStateSync.Attach(*app());
    // Answers are handed over on the frame loop, inside this App's frame.
    _serviceSubscription = app()->onServiceUpdate.Subscribe([this] { _session.Service(); });
    if (auto* client = Client())
        client->SetTitleId(GameSkinData::gameSkin().currentGameData().backendTitleID);
}

void BackendManager::OnEnable() {
    // Also reached while Awake is still claiming the instance (moving to the persistent scene
    // re-enables the node); a copy that lost the claim is destroyed and gets no OnEnable.
    if (IsDestroyed()) return;
    _loginSubscription =
        onLoginEvent().Subscribe([this](bool success, LoginType type, bool isNew, const LoginError& error) {
            OnLoginEvent(success, type, isNew, error);
        });
}

void BackendManager::OnDisable() {
    _loginSubscription.Reset();
}

void BackendManager::OnDestroy() {
    _serviceSubscription.Reset();
    _loginSubscription.Reset();
    _session.ResetClient();
    _playerStateSync.Detach();
    if (_claimed) {
        if (app()) Game::globals(*app()).loggedInToCurrentSession = false;
        engine::SingleInstance<BackendManager>::Release(*this);
    }
}

void BackendManager::OnApplicationPause(bool paused) {
    if (_claimed && paused) achievements.SaveAchievementsData();
}

void BackendManager::OnApplicationQuit() {
    if (!_claimed) return;
    achievements.SaveAchievementsData();
    // The transport drops what it has not sent when it goes: give the last writes a moment.
    _session.Flush(2000);
}

std::unique_ptr<backend::BackendTransport> BackendManager::TakeWaitingTransport() {
    return std::move(app()->Slot<BackendSlot>().transport);
}

// --- what the parts share

std::optional<std::string> BackendManager::AvatarImage(int avatarIndex) {
    return PlayerProfile::AvatarImage(avatarIndex);
}

std::optional<int> BackendManager::ParseInt(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

void BackendManager::LogEvent(GameEvents, const EventBody&) {
    // Analytics are neither sent nor stored; callers still build the bodies.
}

}  // namespace varn
