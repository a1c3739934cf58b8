// The registry of the services the daemon can host, in start order.
#pragma once

#include <memory>
#include <vector>

#include "apps/varnd/HostedService.h"

namespace varnd {

std::vector<std::unique_ptr<HostedService>> CreateHostedServices();

}  // namespace varnd
