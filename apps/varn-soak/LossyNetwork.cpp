/*
 * Builds two network namespaces, one for a server and one for clients, joined by a link that can
 * lose UDP datagrams and delay what passes. Create runs the setup commands in order and hands out
 * the object only when all have worked; InServer and InClients then wrap a command so that it runs
 * at one end. The ip and nft commands go through Run, which logs them. TearDown, called by a
 * failed Create and by the destructor, ends the helper processes and deletes the namespaces listed
 * in _namespaces.
 */
#include "apps/varn-soak/LossyNetwork.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "base/ChildProcess.h"

namespace varn::soak {

namespace fs = std::filesystem;

namespace {

constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kNft = "/usr/sbin/nft";

// Puts the namespace in front of a command: for vs42s and {"ls"} it gives ip netns exec vs42s ls.
std::vector<std::string> In(const std::string& ns, const std::vector<std::string>& args) {
    std::vector<std::string> out = {kIp, "netns", "exec", ns};
    out.insert(out.end(), args.begin(), args.end());
    return out;
}

// nftables rules that drop `permille` of the UDP datagrams leaving and entering `link`.
std::string LossRules(const std::string& link, int permille) {
    // The random number runs from 0 to 999, so 25 drops 25 in 1000, or 2.5%. Each direction draws
    // for itself: at 10% loss, a request and its reply both get through about 81% of the time.
    const std::string drop =
        "meta l4proto udp numgen random mod 1000 < " + std::to_string(permille) + " drop";
    return "table inet varnsoak {\n"
           "  chain out { type filter hook output priority 0; policy accept; oifname \"" +
           link + "\" " + drop +
           "; }\n"
           "  chain in { type filter hook input priority 0; policy accept; iifname \"" +
           link + "\" " + drop +
           "; }\n"
           "}\n";
}

}  // namespace

Result<std::unique_ptr<LossyNetwork>> LossyNetwork::Create(const LinkShape& shape, const fs::path& workDir) {
    if (::geteuid() != 0) return Error{1, "a lossy network needs root (network namespaces and nftables)"};
    for (const char* tool : {kIp, kNft})
        if (!fs::exists(tool))
            return Error{1, std::string(tool) + " is missing: install iproute2 and nftables"};
    if (shape.delayMs > 0 && (!fs::exists("/usr/bin/vde_switch") || !fs::exists("/usr/bin/wirefilter")))
        return Error{1,
                     "a delayed link needs vde_switch and wirefilter: install vde-switch and vde-wirefilter"};

    std::unique_ptr<LossyNetwork> net(new LossyNetwork());
    net->_workDir = workDir;
    fs::create_directories(workDir);
    // Interface names are at most 15 characters: "vs" + pid (up to 7 digits) + a role letter.
    net->_name = "vs" + std::to_string(::getpid() % 10000000);
    const std::string& n = net->_name;
    const std::string nsC = n + "c", nsS = n + "s", nsM = n + "m";
    // A subnet of our own per run, inside our own namespaces only.
    const std::string subnet = "10.213." + std::to_string(::getpid() % 250) + ".";
    net->_serverAddress = subnet + "1";
    net->_delayed = shape.delayMs > 0;

    auto fail = [&](Status s) -> Result<std::unique_ptr<LossyNetwork>> {
        net->TearDown();
        return Error{1, "setting up the lossy network failed (" + (workDir / "network.log").string() +
                            "): " + s.error().message};
    };
// A macro and not a function, so that a failed step can return from Create itself.
#define VARN_SOAK_RUN(...) \
    if (auto s = net->Run({__VA_ARGS__}); !s) return fail(s)

    for (const std::string& ns :
         net->_delayed ? std::vector<std::string>{nsC, nsS, nsM} : std::vector<std::string>{nsC, nsS}) {
        VARN_SOAK_RUN(kIp, "netns", "add", ns);
        // Noted as soon as it exists, so a failure in the very next step still gets it deleted.
        net->_namespaces.push_back(ns);
        // A new namespace starts with its loopback down.
        VARN_SOAK_RUN(kIp, "-n", ns, "link", "set", "lo", "up");
    }
    const std::string linkC = n + "c", linkS = n + "s";
    if (!net->_delayed) {
        VARN_SOAK_RUN(kIp, "link", "add", linkC, "netns", nsC, "type", "veth", "peer", "name", linkS, "netns",
                      nsS);
    } else {
        // Each end's veth peers into the middle, where a bridge holds it and a tap of the vde hub.
        VARN_SOAK_RUN(kIp, "link", "add", linkC, "netns", nsC, "type", "veth", "peer", "name", n + "x",
                      "netns", nsM);
        VARN_SOAK_RUN(kIp, "link", "add", linkS, "netns", nsS, "type", "veth", "peer", "name", n + "y",
                      "netns", nsM);
        // The path from client to server is c, x, bridge ra, tap ta, the vde hub, wirefilter, tap
        // tb, bridge rb, y, s. The two bridges are joined only through wirefilter, so nothing gets
        // round the delay.
        for (const char* side : {"a", "b"}) {
            VARN_SOAK_RUN(kIp, "-n", nsM, "tuntap", "add", n + "t" + side, "mode", "tap");
            VARN_SOAK_RUN(kIp, "-n", nsM, "link", "add", n + "r" + side, "type", "bridge");
        }
        VARN_SOAK_RUN(kIp, "-n", nsM, "link", "set", n + "x", "master", n + "ra");
        VARN_SOAK_RUN(kIp, "-n", nsM, "link", "set", n + "ta", "master", n + "ra");
        VARN_SOAK_RUN(kIp, "-n", nsM, "link", "set", n + "y", "master", n + "rb");
        VARN_SOAK_RUN(kIp, "-n", nsM, "link", "set", n + "tb", "master", n + "rb");
        for (const std::string& l : {n + "x", n + "y", n + "ta", n + "tb", n + "ra", n + "rb"})
            VARN_SOAK_RUN(kIp, "-n", nsM, "link", "set", l, "up");
        const fs::path sock = workDir / "vde";
        VARN_SOAK_RUN(kIp, "netns", "exec", nsM, "/usr/bin/vde_switch", "--daemon", "--hub", "--tap",
                      n + "ta", "--sock", sock.string(), "--pidfile", (workDir / "vde_switch.pid").string());
        // wirefilter reads commands from its standard input: it gets one that never ends. Both
        // sides record their pids so that the teardown ends them.
        const std::string delay = std::to_string(shape.delayMs) + "+" + std::to_string(shape.jitterMs);
        // exec keeps the shell's pid, so the number written by echo is that of the sleep or
        // wirefilter that replaces it. The single quotes leave $$ to each inner shell; the outer
        // one would write its own pid in both files.
        const std::string pipeline =
            "sh -c 'echo $$ >" + (workDir / "sleep.pid").string() +
            "; exec sleep infinity' | sh -c 'echo $$ >" + (workDir / "wirefilter.pid").string() +
            "; exec /usr/bin/wirefilter -v " + sock.string() + ":tap://" + n + "tb -d " + delay + "' >" +
            (workDir / "wirefilter.log").string() + " 2>&1";
        // setsid -f goes to the background, which lets Run return; the pipeline itself does not
        // end until it is killed.
        VARN_SOAK_RUN(kIp, "netns", "exec", nsM, "/usr/bin/setsid", "-f", "/bin/sh", "-c", pipeline);
    }
    VARN_SOAK_RUN(kIp, "-n", nsS, "addr", "add", subnet + "1/24", "dev", linkS);
    VARN_SOAK_RUN(kIp, "-n", nsC, "addr", "add", subnet + "2/24", "dev", linkC);
    VARN_SOAK_RUN(kIp, "-n", nsS, "link", "set", linkS, "up");
    VARN_SOAK_RUN(kIp, "-n", nsC, "link", "set", linkC, "up");
#undef VARN_SOAK_RUN
    if (shape.lossPercent > 0) {
        // Rounds to the nearest thousandth: 2.5 gives 25 and 0.25 gives 3, while 0.04 gives 0 and
        // drops nothing.
        const int permille = static_cast<int>(shape.lossPercent * 10 + 0.5);
        // The rules sit at the clients' end only, where they cover both directions; the same rules
        // at the server's end would apply the loss twice.
        if (auto s = net->RunNft(nsC, LossRules(linkC, permille)); !s) return fail(s);
    }
    return net;
}

LossyNetwork::~LossyNetwork() {
    TearDown();
}

std::vector<std::string> LossyNetwork::InServer(const std::vector<std::string>& args) const {
    return In(_name + "s", args);
}

std::vector<std::string> LossyNetwork::InClients(const std::vector<std::string>& args) const {
    return In(_name + "c", args);
}

// Waits for the command to exit and logs it with its output before looking at the code, so
// network.log also holds the step that failed.
Status LossyNetwork::Run(const std::vector<std::string>& args) {
    const fs::path out = _workDir / "network.step";
    ProcessRun run = RunToExit(args, out);
    std::ofstream log(_workDir / "network.log", std::ios::app);
    for (const auto& a : args) log << a << ' ';
    log << "-> " << run.code << "\n" << run.output;
    if (run.code != 0) {
        std::string command;
        for (const auto& a : args) command += (command.empty() ? "" : " ") + a;
        return Error{1, command + " exited with " + std::to_string(run.code) + ": " + run.output};
    }
    return Success();
}

Status LossyNetwork::RunNft(const std::string& ns, const std::string& rules) {
    const fs::path file = _workDir / "loss.nft";
    // The unnamed stream is closed at the end of this statement, so the rules are fully written
    // before nft reads them.
    std::ofstream(file) << rules;
    return Run(In(ns, {kNft, "-f", file.string()}));
}

void LossyNetwork::TearDown() {
    // The helpers go before the namespaces, since a namespace lives on while a process is still in
    // it, even with its name deleted. Without a delay there are no pid files, and the reads just
    // fail.
    for (const char* pidFile : {"sleep.pid", "wirefilter.pid", "vde_switch.pid"}) {
        std::ifstream in(_workDir / pidFile);
        long pid = 0;
        // 0 and negative numbers would make kill signal whole groups of processes, and 1 is init.
        if (in >> pid && pid > 1) ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    // Deleting a namespace takes its links, bridges and taps with it.
    for (auto it = _namespaces.rbegin(); it != _namespaces.rend(); ++it)
        (void)Run({kIp, "netns", "del", *it});
    // A failed Create tears down twice, by hand and in the destructor; the empty list leaves the
    // second call no namespaces to delete.
    _namespaces.clear();
}

}  // namespace varn::soak
