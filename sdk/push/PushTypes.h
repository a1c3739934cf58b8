// The push client's view of a notification and of a post, in the terms the game uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/wire/PushWire.h"

namespace varn::push {

struct PushNotification {
    std::uint64_t id = 0;
    std::string notificationId;  // the platform's id of the notification, as text
    std::string body;            // `contents` in the client's language, else in English
    TextMap additionalData;      // the post's `data`
    std::string senderAccountId;
    std::string senderPushId;
    std::int64_t sentAtMs = 0;
};

// What the opened handler is given: the notification the user tapped, and the action taken
// (empty for the notification itself, else the action's name, e.g. "join").
struct NotificationOpenedResult {
    PushNotification notification;
    std::string actionId;
};

struct PostOptions {
    TextMap contents;  // {"en": text}
    TextMap data;      // {"data": payload}
    std::vector<std::string> includePlayerIds;
};

enum class PermissionState { NotDetermined, Granted, Denied };

}  // namespace varn::push
