// BackendSession: this run's session with the game backend: the client the requests go through
// (made on demand, over HTTP to the configured service or the local daemon's ports, re-aimed
// when a restarted local daemon moved; or the transport put in place before the first request),
// the guest login and what follows it (the logged-in flag of this run, a new account's name and
// avatar, the payload handed to LoginPayloadMerge), the login's failures raised as alerts, the
// renewal of a refused session ticket, and the voice access token of the session's account.
//
// The login's custom id (the device identifier) is a secret: it is sent, never logged or kept.
//
// Limits: a part of BackendManager, which owns it and raises the events; main thread only. The
// other parts send only when CanSend() says so, through client().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/Result.h"
#include "sdk/backend/BackendTypes.h"
#include "src/backend/BackendCallbacks.h"
#include "src/player/GameEnums.h"
#include "src/util/ServiceAddress.h"

namespace varn {

namespace backend {
class BackendClient;
}

class BackendManager;
enum class AlertFollowUp;

class BackendSession {
  public:
    explicit BackendSession(BackendManager& backend);
    ~BackendSession();
    BackendSession(const BackendSession&) = delete;
    BackendSession& operator=(const BackendSession&) = delete;

    // The login id of this device's account: the device identifier's first characters.
    static std::string CustomIdOf(const std::string& deviceId);

    // The client for the next request, made (or re-aimed at a restarted local daemon) on demand;
    // nullptr with the reason when the backend cannot be reached.
    backend::BackendClient* Client(std::string* whyNot = nullptr);
    // The client of a request that CanSend() allowed.
    backend::BackendClient& client() { return *_client; }
    // Online, logged in this run, and a client to send through.
    bool CanSend() const;
    bool hasClient() const { return _client != nullptr; }
    // The next request makes a new client (a new transport was put in place).
    void ResetClient();
    // Hands the client's answers over (once per frame).
    void Service();
    // Gives the writes still queued a moment to leave before the App quits.
    void Flush(int milliseconds);
    std::size_t pendingRequests() const;

    bool loggedInToCurrentSession() const { return _loggedInToCurrentSession; }
    void SetLoggedInToCurrentSession(bool value);
    bool isNewAccount() const { return _isNewAccount; }
    std::string sessionTicket() const;

    void Login(LoginType loginType);
    void LoginAsGuest();
    void OnLoginEvent(bool success, LoginType type, bool isNewAccount,
                      const BackendCallbacks::LoginError& error);
    void OnBackendError(const Error& error);
    void OnAlertDismissed(AlertFollowUp followUp);
    void GetVoiceToken(const std::string& action, const std::string& channel,
                       std::function<void(Result<std::string>)> callback);

  private:
    // Logs in again when the service refuses the session's ticket (expired, retired, or lost),
    // so that the client sends what it holds with the new one; the local state stays as it is.
    void RenewSession(std::function<void(Result<backend::LoginResult>)> done);

    BackendManager& _backend;
    std::unique_ptr<backend::BackendClient> _client;
    bool _clientFromPortsFile = false;
    ServiceAddress _address;
    bool _loggedInToCurrentSession = false;
    bool _isNewAccount = false;
};

}  // namespace varn
