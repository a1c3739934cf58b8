// varnd: the services daemon. Hosts every service core of the game (see Services.cpp) on
// loopback by default, each on its own port and each switchable, with its data, its log and
// its ports.json in one data directory. Runs until SIGTERM or SIGINT.
#include <pthread.h>
#include <sys/resource.h>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "apps/varnd/DaemonLog.h"
#include "apps/varnd/DataDir.h"
#include "apps/varnd/FlagSet.h"
#include "apps/varnd/Services.h"

using namespace varnd;

int main(int argc, char** argv) {
    // Block the stop signals before any thread starts, so every thread inherits the mask and
    // the main thread alone receives them through sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // Every open client connection is a descriptor: the soft limit (often 1024) goes up to the
    // hard one, so thousands of kept-alive clients fit.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }

    auto services = CreateHostedServices();
    FlagSet flags;
    flags.AddString("data-dir", "varnd-data", "directory for data, the log, the lock and ports.json");
    flags.AddString("bind", "127.0.0.1", "IPv4 address every service binds to");
    flags.AddString("log-level", "info", "debug, info, warn or error");
    flags.AddInt("log-max-kb", 65536,
                 "KiB at which varnd.log moves to varnd.log.1 and starts anew; 0: no cap");
    flags.AddInt("max-ccu", 5000, "most concurrent clients per service");
    flags.AddString("backend-address", "",
                    "HOST:PORT of the backend that checks session tickets for the other services "
                    "(empty: this daemon's own backend)");
    flags.AddSwitch("help", "print this help and exit");
    for (auto& s : services) {
        flags.AddSwitch("no-" + s->name(), "do not start " + s->description());
        s->AddFlags(flags);
    }
    auto parsed = flags.Parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok()) {
        std::cerr << "varnd: " << parsed.error().message << "\n";
        return 2;
    }
    if (flags.GetSwitch("help")) {
        std::cout << "usage: varnd [flags]\n\nHosts the game's services. Flags:\n" << flags.Help();
        return 0;
    }
    varn::wire::LogLevel level;
    if (!DaemonLog::ParseLevel(flags.GetString("log-level"), level)) {
        std::cerr << "varnd: --log-level must be debug, info, warn or error\n";
        return 2;
    }
    const long long maxCcu = flags.GetInt("max-ccu");
    if (maxCcu < 1 || maxCcu > 4000000) {
        std::cerr << "varnd: --max-ccu must be between 1 and 4000000\n";
        return 2;
    }

    const long long logMaxKb = flags.GetInt("log-max-kb");
    if (logMaxKb < 0 || logMaxKb > 1024LL * 1024 * 1024) {
        std::cerr << "varnd: --log-max-kb must be between 0 and 1073741824\n";
        return 2;
    }

    DataDir dataDir(flags.GetString("data-dir"));
    if (auto acquired = dataDir.Acquire(); !acquired.ok()) {
        std::cerr << "varnd: " << acquired.error().message << "\n";
        return 1;
    }
    DaemonLog log;
    if (!log.Open(dataDir.path() + "/varnd.log")) {
        std::cerr << "varnd: cannot open " << dataDir.path() << "/varnd.log\n";
        return 1;
    }
    log.SetLevel(level);
    log.SetMaxBytes(static_cast<std::size_t>(logMaxKb) * 1024);
    log.Write(varn::wire::LogLevel::Info, "varnd", "starting");

    DaemonConfig config;
    config.dataDir = dataDir.path();
    config.bind = flags.GetString("bind");
    config.maxCcu = static_cast<int>(maxCcu);
    config.flags = &flags;
    config.log = &log;

    BoundPorts ports;
    config.ports = &ports;
    std::vector<HostedService*> started;
    auto stopAll = [&] {
        for (auto it = started.rbegin(); it != started.rend(); ++it) (*it)->Stop();
    };
    for (auto& s : services) {
        if (flags.GetSwitch("no-" + s->name())) {
            log.Write(varn::wire::LogLevel::Info, "varnd", s->name() + " is switched off");
            continue;
        }
        auto result = s->Start(config);
        if (!result.ok()) {
            log.Write(varn::wire::LogLevel::Error, "varnd", s->name() + ": " + result.error().message);
            std::cerr << "varnd: " << s->name() << ": " << result.error().message << "\n";
            stopAll();
            // A service refuses a bad flag value with code 2, as the flag parser does.
            return result.error().code == 2 ? 2 : 1;
        }
        started.push_back(s.get());
        for (const auto& [name, port] : result.value()) ports[name] = port;
    }
    if (auto written = dataDir.WritePorts(ports); !written.ok()) {
        std::cerr << "varnd: " << written.error().message << "\n";
        stopAll();
        return 1;
    }
    log.Write(varn::wire::LogLevel::Info, "varnd", "ready");

    int signal = 0;
    sigwait(&stopSignals, &signal);
    log.Write(varn::wire::LogLevel::Info, "varnd",
              std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
    dataDir.RemovePorts();
    stopAll();
    log.Write(varn::wire::LogLevel::Info, "varnd", "stopped");
    return 0;
}
