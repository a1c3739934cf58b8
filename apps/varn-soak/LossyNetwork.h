// LossyNetwork: a real network between the bots and the daemon that loses and delays packets,
// built from network namespaces of our own and never touching the host's interfaces:
//
//   bots (namespace C) --veth-- [bridge - tap A] vde hub ==wirefilter== [tap B - bridge] --veth-- varnd
//   (namespace S)
//                                        (namespace M, the middle)
//
// nftables in C drops a share of the datagrams in each direction on C's link (this kernel has no
// netem); vde's wirefilter in M delays both directions by a delay with jitter. Without delay the
// middle is left out and C and S share one veth pair. Needs root (ip netns, nft). Torn down, with
// the helper processes, when the object goes.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/Result.h"

namespace varn::soak {

struct LinkShape {
    double lossPercent = 0;  // each way
    int delayMs = 0;         // each way
    int jitterMs = 0;
};

class LossyNetwork {
  public:
    // `workDir` keeps the helpers' sockets and the setup log.
    static Result<std::unique_ptr<LossyNetwork>> Create(const LinkShape& shape,
                                                        const std::filesystem::path& workDir);
    ~LossyNetwork();
    LossyNetwork(const LossyNetwork&) = delete;
    LossyNetwork& operator=(const LossyNetwork&) = delete;

    // The command that runs `args` in the daemon's or the bots' namespace.
    std::vector<std::string> InServer(const std::vector<std::string>& args) const;
    std::vector<std::string> InClients(const std::vector<std::string>& args) const;
    // The daemon's address as the bots reach it.
    const std::string& serverAddress() const { return _serverAddress; }

  private:
    LossyNetwork() = default;
    Status Run(const std::vector<std::string>& args);
    Status RunNft(const std::string& ns, const std::string& rules);
    void TearDown();

    std::filesystem::path _workDir;
    std::string _name;  // unique per run: the namespaces and links are named after it
    std::string _serverAddress;
    std::vector<std::string> _namespaces;
    bool _delayed = false;
};

}  // namespace varn::soak
