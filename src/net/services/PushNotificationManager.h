// PushNotificationManager: the device's side of the invitations. One per App for the whole run
// (a second copy destroys itself). After the backend set-up, InitPush() registers the device with
// the push service under the backend's session ticket, learns its push id and publishes it (the
// profile, and the public player data "PushID") so that friends can address it. It sends the
// invitations and their answers, and turns incoming pushes into the screen's invitation dialog,
// the "already in the same game" toast or, for an answer, a log line.
//
// Where the push service is: the App's `Link` slot (the in-process service of offline play and
// tests, or the daemon over ENet); without one there is no push and every send is skipped.
//
// Threads: the push client calls back on its own thread; the handlers only hand the
// notification to the main loop through the MainThreadDispatcher's queue, which runs it in a
// later frame. A notification that is both shown in the foreground and then tapped is handled
// once (by its id). Everything else runs on the main loop.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "engine/core/Behaviour.h"
#include "sdk/push/PushClient.h"

namespace varn {

struct InvitationPayload;
struct InvitationAnswerPayload;

class PushNotificationManager : public engine::Behaviour {
  public:
    // The push service's application id (a GUID in text form).
    static constexpr const char* kDefaultAppID = "5b0f6c3e-1d2a-4e8b-9c7f-3a6d2e1b4f90";
    static constexpr const char* kPushIDKey = "PushID";
    static constexpr double kSameGameToastSeconds = 2.0;

    struct Link {
        push::TransportFactory transports;
        // The session ticket to register with; empty: the backend manager's.
        std::function<std::string()> sessionTicket;
    };

    static PushNotificationManager* instance();
    static PushNotificationManager* instance(engine::App& app);

    // Registers the device and publishes its push id once the service has given it.
    void InitPush();
    // One push to `toUseID`; the result is not waited for and a failure is only logged.
    void Invite(const std::string& toUseID, const std::string& message, const std::string& data);
    // The invitation to the room this device is in, once per friend and room: a second tap on
    // the same friend sends nothing. Returns whether a push was sent.
    bool InviteFriend(const std::string& friendPushID);
    // The invitation dialog's answer to `senderPushID`.
    void SendAnswer(const std::string& senderPushID, bool accepted);
    // Yes on an invitation: accept and go through the main menu to the private room with the code.
    void AcceptInvitation(const InvitationPayload& invitation);

    const std::string& localUserID() const { return _localUserID; }
    const std::string& ServicePushID() const { return _servicePushID; }
    push::PushClient* client() { return _client.get(); }
    std::string appID() const { return _appID; }

  protected:
    void Awake() override;
    void Update() override;
    void OnDisable() override;
    void OnDestroy() override;

  private:
    void OnIncoming(const push::PushNotification& notification);
    void ShowMenuInvite(const InvitationPayload& invitation);
    std::string DeviceID();

    bool _isInstance = false;
    std::string _appID = kDefaultAppID;
    std::string _localUserID;
    std::string _servicePushID;
    std::unique_ptr<push::PushClient> _client;
    std::set<std::string> _handled;  // notification ids handled, against the second event
    std::set<std::string> _invited;  // room code + push id already invited
};

}  // namespace varn
