// What the backend benches share: the machine's load average beside every figure, latency
// percentiles, a server's CPU time, and loopback sockets and child processes for the servers
// they measure.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace varn::bench {

using Clock = std::chrono::steady_clock;

// The three figures of /proc/loadavg, "1.23 4.56 7.89".
std::string LoadAverage();

double Micros(Clock::duration d);

struct Latency {
    double p50 = 0, p99 = 0, max = 0;
    long count = 0;
};
Latency Summarise(std::vector<double> micros);

// User plus system CPU time a process has used so far, in microseconds (0 when it is gone).
double ProcessCpuMicros(pid_t pid);

// A TCP port on 127.0.0.1 that was free a moment ago.
int FreePort();
// A connected socket to 127.0.0.1:port with TCP_NODELAY and `timeoutSeconds` on each send
// and receive; -1 when it cannot connect.
int ConnectLoopback(int port, int timeoutSeconds = 5);

// Starts a program found on PATH (or by its path) with its output in `outFile`; -1 when it
// cannot.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outFile);

}  // namespace varn::bench
