// BackendService (daemon side): hosts the game backend core over HTTP. The database is
// DIR/backend.db in the daemon's data directory, or with --backend-store postgresql://... a
// PostgreSQL database (--backend-store-connections); at its first start the title is seeded from
// the seed file (--backend-seed). Flags: --http-port (0 picks a free port, recorded in
// ports.json as "http"), --http-threads (store workers), --http-io-threads, the read deadlines
// --http-header-timeout-ms, --http-body-timeout-ms, --http-idle-timeout-ms, --backend-title,
// --backend-ticket-hours, the rate limits --backend-address-rate, --backend-new-accounts-per-minute,
// --backend-account-rate, --backend-reports-per-hour (counted in Redis with --backend-shared, so
// they hold across daemons); --no-backend switches it off.
#pragma once

#include <memory>

#include "apps/varnd/HostedService.h"

namespace varn::backend {
class BackendService;
class HttpBackendServer;
}  // namespace varn::backend

namespace varnd {

class BackendService : public HostedService {
  public:
    BackendService();
    ~BackendService() override;
    std::string name() const override { return "backend"; }
    std::string description() const override { return "the game backend (HTTP with JSON)"; }
    void AddFlags(FlagSet& flags) override;
    varn::Result<BoundPorts> Start(const DaemonConfig& config) override;
    void Stop() override;

  private:
    std::unique_ptr<varn::backend::BackendService> _core;
    std::unique_ptr<varn::backend::HttpBackendServer> _server;
};

}  // namespace varnd
