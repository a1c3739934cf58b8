// The three banners of what the chat service delivers, on UINotificationBanner:
// UIGameNotification shows one-line notices (a friend online or offline, answers to requests,
// sent requests) for hideDelay seconds each; UIFriendRequestNotification shows a friend request
// and UIGameRequestNotification a challenge to join a room, each until Accept or Reject.
// Accept on a friend request answers "ACCEPTED" and adds the friend on the backend; Accept on a
// game request answers "JOINGAME" and joins the room. A request without a sender id still
// closes on a button, but nothing is sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "src/ui/banners/UINotificationBanner.h"

namespace varn {

// A value of the request's JSON text, which may carry unquoted keys ("{ sender : \"...\"}").
std::optional<std::string> LenientJsonText(std::string_view json, std::string_view key);

class UIGameNotification : public UINotificationBanner {
  public:
    void OnGameNotification(const std::string& text) { Enqueue(text); }
    void Deserialize(engine::Fields& fields) override;
    double hideDelay() const { return _hideDelay; }

  protected:
    engine::Subscription Listen() override;
    engine::Routine Show(std::string item) override;

  private:
    double _hideDelay = 3.0;
};

class UIFriendRequestNotification : public UIRequestBanner {
  public:
    void OnFriendRequest(const std::string& json) { Enqueue(json); }
    void Accept() override;
    void Reject() override;
    const std::string& sender() const { return _sender; }

  protected:
    engine::Subscription Listen() override;
    engine::Routine Show(std::string item) override;

  private:
    std::string _sender;
};

class UIGameRequestNotification : public UIRequestBanner {
  public:
    void OnGameRequest(const std::string& json) { Enqueue(json); }
    void Accept() override;
    void Reject() override;
    const std::string& senderID() const { return _senderID; }

  protected:
    engine::Subscription Listen() override;
    engine::Routine Show(std::string item) override;

  private:
    std::string _senderID;
    std::string _json;
};

}  // namespace varn
