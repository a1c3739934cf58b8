/*
 * Keeps one client for talking to the backend and tracks whether this run has logged in with it. A
 * guest login asks Client() for a client, sends the shortened device identifier, reports the
 * outcome through BackendManager's events and then hands the payload to the manager. Client()
 * decides on each call whether the held client still fits, so a pointer from it holds only until
 * the client is next replaced or reset. CanSend() stays false until
 * SetLoggedInToCurrentSession(true) has run.
 */
#include "src/backend/BackendSession.h"

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/platform/DeviceServices.h"
#include "sdk/backend/BackendClient.h"
#include "sdk/backend/HttpBackendTransport.h"
#include "src/backend/BackendManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"

namespace varn {

namespace {

// Login and renewal both cut the identifier at this length, so they name the same account; another
// length would give devices with longer identifiers a different login id.
constexpr std::size_t kCustomIdLength = 30;

const GameData& CurrentGameData() {
    return GameSkinData::gameSkin().currentGameData();
}

}  // namespace

BackendSession::BackendSession(BackendManager& backend) : _backend(backend) {}

BackendSession::~BackendSession() = default;

std::string BackendSession::CustomIdOf(const std::string& deviceId) {
    // A 36-character identifier loses its last 6 characters; one of 30 or fewer, even an empty
    // one, comes back whole, since substr stops at the end of the text.
    return deviceId.substr(0, kCustomIdLength);
}

void BackendSession::ResetClient() {
    _client.reset();
}

void BackendSession::Service() {
    if (_client) _client->Service();
}

void BackendSession::Flush(int milliseconds) {
    if (_client) _client->Flush(milliseconds);
}

// Called by the client through the handler set in Client(). It raises no login event and leaves
// the logged-in flag alone; the answer goes straight to done.
void BackendSession::RenewSession(std::function<void(Result<backend::LoginResult>)> done) {
    auto deviceId = _backend.app()->device().deviceUniqueIdentifier();
    // Without an identifier or a client there is nothing to log in with, so done gets the error
    // before this call returns.
    if (!deviceId || !_client) {
        done(Error{backend::kBackendNotAuthenticated, "the session ended and cannot be renewed"});
        return;
    }
    engine::Log::Info("backend: the session ticket was refused; logging in again");
    // Nothing is asked back: what this run holds is newer than the stored copy.
    _client->LoginWithCustomId(CustomIdOf(deviceId.value()), false, backend::LoginInfoRequest{},
                               std::move(done));
}

backend::BackendClient* BackendSession::Client(std::string* whyNot) {
    const GameData& data = CurrentGameData();
    if (auto transport = _backend.TakeWaitingTransport()) {
        _client = std::make_unique<backend::BackendClient>(std::move(transport), data.backendTitleID);
        _clientFromPortsFile = false;
        // The handler belongs to the client, so each new client needs it set again. Capturing this
        // relies on the session owning the client and never being copied or moved.
        _client->SetSessionRenewal([this](auto done) { RenewSession(std::move(done)); });
        return _client.get();
    }
    if (_client && !_clientFromPortsFile) return _client.get();
    // The local daemon may have restarted on other ports: look again, and re-aim the client only
    // when the address moved, so that requests in flight are not dropped for nothing.
    auto address =
        ServiceAddressLookup::Resolve(data.serviceHost, data.httpPort, ServiceAddressLookup::kHttpPortName,
                                      ServiceAddressLookup::LocalDaemonPortsFile(_backend.app()->dataDir()));
    // A failed lookup still returns the client held so far, if there is one, with whyNot filled in
    // as well; callers must test the pointer, not the text.
    if (!address) {
        if (whyNot) *whyNot = address.error().message;
        return _client.get();
    }
    // The _client test matters after ResetClient(), which leaves _address as it was: an equal
    // address alone would return null.
    if (_client && address.value() == _address) return _client.get();
    http::HttpClientConfig config;
    config.host = address.value().host;
    config.port = address.value().port;
    _address = address.value();
    // With port 0 the next call looks the address up again; with a set port such as 8080 the early
    // return above keeps this client until it is reset or a transport is waiting.
    _clientFromPortsFile = data.httpPort == 0;
    _client = std::make_unique<backend::BackendClient>(
        std::make_unique<backend::HttpBackendTransport>(config), data.backendTitleID);
    _client->SetSessionRenewal([this](auto done) { RenewSession(std::move(done)); });
    return _client.get();
}

bool BackendSession::CanSend() const {
    return Game::isConnectedToInternet() && _loggedInToCurrentSession && _client;
}

std::size_t BackendSession::pendingRequests() const {
    return _client ? _client->pending() : 0;
}

std::string BackendSession::sessionTicket() const {
    // The && binds tighter than the ?:, so a ticket is given only when the flag is set and a
    // client exists; otherwise the text is empty.
    return _loggedInToCurrentSession && _client ? _client->sessionTicket() : std::string();
}

void BackendSession::SetLoggedInToCurrentSession(bool value) {
    _loggedInToCurrentSession = value;
    // The member is set in either case, as CanSend() reads it; the copy in the game's globals
    // follows only while the manager is claimed and has an app.
    if (_backend._claimed && _backend.app()) Game::globals(*_backend.app()).loggedInToCurrentSession = value;
}

// --- login

void BackendSession::Login(LoginType loginType) {
    if (!Game::isConnectedToInternet()) {
        BackendManager::onAlertEvent().Raise(
            BackendAlert{LKeys::NONET, LKeys::CHECKCONNECTION, LKeys::OK, 2, false, AlertFollowUp::QuitApp});
        return;
    }
    if (loginType == LoginType::Guest) LoginAsGuest();
}

void BackendSession::LoginAsGuest() {
    BackendManager::onLoginStatusEvent().Raise(LKeys::LOGGINGIN);
    // Takes the same three steps as a refused login below, for failures found before a request is
    // sent. The error is copied into the inner function because this call has returned when it
    // runs.
    const auto fail = [this](Error error) {
        // Delivered in a later frame, like any answer of the backend.
        _backend.InvokeDelayed("LoginFailed", 0, [this, error] {
            BackendManager::onLoginEvent().Raise(false, LoginType::None, false, error);
            OnBackendError(error);
            _backend.LogEvent(GameEvents::GameError, {"ShowLoadingScreenError", error.message});
        });
    };
    auto deviceId = _backend.app()->device().deviceUniqueIdentifier();
    if (!deviceId) {
        fail(Error{backend::kBackendServiceUnavailable, "no device identifier: " + deviceId.error().message});
        return;
    }
    std::string why;
    backend::BackendClient* client = Client(&why);
    if (!client) {
        engine::Log::Warning("backend: cannot reach the service: " + why);
        fail(Error{backend::kBackendServiceUnavailable, "the backend cannot be reached: " + why});
        return;
    }
    // A kept client was built during an earlier call, and the current game data may name another
    // title since then.
    client->SetTitleId(CurrentGameData().backendTitleID);
    // The custom id is the device's secret: it goes into the request and nowhere else.
    std::string customId = CustomIdOf(deviceId.value());
    client->LoginWithCustomId(
        customId, true, backend::LoginInfoRequest::All(), [this](Result<backend::LoginResult> answer) {
            if (!answer) {
                const Error error = answer.error();
                BackendManager::onLoginEvent().Raise(false, LoginType::None, false, error);
                OnBackendError(error);
                _backend.LogEvent(GameEvents::GameError, {"ShowLoadingScreenError", error.message});
                return;
            }
            const backend::LoginResult& result = answer.value();
            PlayerProfile::SetBackendID(result.accountId);
            PlayerPreference::SetLoginType(LoginType::Guest);
            // Listeners hear of the login before the name, avatar and payload are handled;
            // whatever checks CanSend() there needs the logged-in flag set by then.
            BackendManager::onLoginEvent().Raise(true, LoginType::Guest, result.newlyCreated, std::nullopt);
            if (result.newlyCreated) {
                _backend.UpdateUserTitleDisplayName(
                    _backend.guestname.empty() ? PlayerPreference::playerName() : _backend.guestname);
                // An index of -1 means no avatar was chosen, so nothing is uploaded; index 4 is
                // sent as the text "4".
                if (PlayerPreference::avatarIndex() != -1)
                    _backend.UpdateUserAvatarURL(std::to_string(PlayerPreference::avatarIndex()));
            }
            _backend.ProcessPlayerDataPayLoad(result.payload);
        });
}

void BackendSession::OnLoginEvent(bool success, LoginType type, bool isNew,
                                  const BackendCallbacks::LoginError&) {
    // Set on failure too, so a failed login clears the flag left by an earlier one and CanSend()
    // turns false.
    SetLoggedInToCurrentSession(success);
    if (!success) return;
    _backend.LogEvent(GameEvents::Login, {"loginType", std::string(EnumName(type))});
    PlayerPreference::SetLoginType(type);
    PlayerPreference::SetIsLoggedIn(true);
    _isNewAccount = isNew;
    BackendManager::onLoginStatusEvent().Raise(LKeys::FETCHINGUSERDATA);
}

void BackendSession::OnBackendError(const Error& error) {
    // The preference is asked, not this run's flag: a failed login clears the flag, while the
    // preference was set by a success in OnLoginEvent.
    if (PlayerPreference::isLoggedIn()) {
        // A returning player goes on with the local data.
        BackendManager::onBackendSetupCompleteEvent().Raise(false);
        return;
    }
    if (error.code == backend::kBackendServiceUnavailable)
        BackendManager::onAlertEvent().Raise(BackendAlert{
            LKeys::NETWORKERROR, LKeys::CONNECTFAILED, LKeys::OK, 2, true, AlertFollowUp::ShowLoginScreen});
    // Any other failure of a first-time player: the main menu's login listener takes over.
}

void BackendSession::OnAlertDismissed(AlertFollowUp followUp) {
    if (followUp == AlertFollowUp::ShowLoginScreen) {
        const bool connected = Game::isConnectedToInternet();
        BackendManager::onShowLoginScreenEvent().Raise(connected);
        // Only an online player stays in the app here. Offline, the event is still raised with
        // false and the app then quits, as it does for other follow-ups.
        if (connected) return;
    }
    _backend.app()->Quit();
}

void BackendSession::GetVoiceToken(const std::string& action, const std::string& channel,
                                   std::function<void(Result<std::string>)> callback) {
    if (!CanSend()) {
        // Unlike the friend and leaderboard requests, which are dropped silently, a refusal here
        // answers the callback at once with an error.
        if (callback) callback(Error{1, "not logged in to the backend"});
        return;
    }
    _client->GetVoiceToken(action, channel, std::move(callback));
}

}  // namespace varn
