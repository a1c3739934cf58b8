// varn-notify: the game's desktop agent for invitations while the game is closed.
#include <csignal>
#include <iostream>

#include "apps/varn-notify/NotifyAgent.h"

namespace {
std::atomic<bool> g_stop{false};
void OnSignal(int) {
    g_stop = true;
}
}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto options = varn::notify::ParseAgentOptions(args);
    if (!options) {
        std::cerr << "varn-notify: " << options.error().message << "\n" << varn::notify::AgentUsage();
        return 2;
    }
    if (options.value().help) {
        std::cout << varn::notify::AgentUsage();
        return 0;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGHUP, OnSignal);
    // The games it starts are never waited for: the kernel reaps them.
    std::signal(SIGCHLD, SIG_IGN);
    varn::notify::NotifyAgent agent(std::move(options).value());
    return agent.Run(g_stop);
}
