// A device's push client over ENet to a daemon the test started, recording the "data" entry of
// each notification it gets in the foreground. Header only; the target links varn_push_client.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/push/PushClient.h"
#include "sdk/realtime/EnetTransport.h"

namespace varn::testing {

struct PushDevice {
    // `config` names the device (and its state file, if any); quick reconnects are set here.
    PushDevice(int pushPort, push::PushClientConfig config, const std::string& appId,
               const std::string& ticket, bool promptFirst = false) {
        config.reconnectMinMs = 20;
        config.reconnectMaxMs = 200;
        client = std::make_unique<push::PushClient>(
            [pushPort] {
                return std::make_unique<realtime::EnetTransport>(
                    realtime::EnetEndpoint{"127.0.0.1", static_cast<std::uint16_t>(pushPort)});
            },
            config);
        client->SetNotificationWillShowInForegroundHandler([this](const push::PushNotification& n) {
            std::lock_guard lock(mutex);
            got.push_back(n.additionalData.at("data"));
            return std::optional<push::PushNotification>(n);
        });
        client->Initialize(appId);
        // Without an asker the question is granted, and kept in the state file when there is one.
        if (promptFirst) client->PromptForPushNotifications().wait();
        client->SetSessionTicket(ticket);
    }
    std::vector<std::string> received() {
        std::lock_guard lock(mutex);
        return got;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return got.size();
    }
    std::mutex mutex;
    std::vector<std::string> got;
    std::unique_ptr<push::PushClient> client;
};

}  // namespace varn::testing
