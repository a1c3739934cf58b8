// Every service the daemon hosts, one line each. A new service adds its header and its line.
#include "apps/varnd/Services.h"

#include "apps/varnd/BackendService.h"
#include "apps/varnd/ChatService.h"
#include "apps/varnd/PushService.h"
#include "apps/varnd/RoomsService.h"
#include "apps/varnd/VoiceService.h"

namespace varnd {

std::vector<std::unique_ptr<HostedService>> CreateHostedServices() {
    std::vector<std::unique_ptr<HostedService>> services;
    services.push_back(std::make_unique<RoomsService>());
    services.push_back(std::make_unique<BackendService>());
    services.push_back(std::make_unique<ChatService>());
    services.push_back(std::make_unique<PushService>());
    services.push_back(std::make_unique<VoiceService>());
    return services;
}

}  // namespace varnd
