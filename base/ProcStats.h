// ProcStats: what /proc tells about another process (its resident size, the CPU time it used and how long
// it waited for a CPU) and the load average; Linux only.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

namespace varn::proc {

inline std::string ReadWholeFile(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// A field of /proc/PID/status in kB, e.g. "VmRSS:"; 0 when missing.
inline long ProcField(pid_t pid, const char* key) {
    const std::string all = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = all.find(key);
    return at == std::string::npos ? 0 : std::atol(all.c_str() + at + std::strlen(key));
}

// User plus system CPU seconds of the process so far.
inline double ProcCpuSeconds(pid_t pid) {
    const std::string all = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = all.rfind(')');
    if (close == std::string::npos) return 0;
    // Fields after the command: state is field 3, utime 14, stime 15.
    const char* p = all.c_str() + close + 2;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && *p; ++i) {
        if (i == 14) utime = std::atol(p);
        if (i == 15) stime = std::atol(p);
        while (*p && *p != ' ') ++p;
        while (*p == ' ') ++p;
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Nanoseconds the process's threads have run and have waited on a run queue so far (the first
// two fields of each /proc/PID/task/TID/schedstat): its CPU time, and how much the machine's
// load held it up.
inline std::pair<double, double> ProcSchedNs(pid_t pid) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    double ran = 0, waited = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(dir, error)) {
        const std::string s = ReadWholeFile(task.path().string() + "/schedstat");
        char* p = nullptr;
        ran += static_cast<double>(std::strtoull(s.c_str(), &p, 10));
        waited += static_cast<double>(std::strtoull(p, nullptr, 10));
    }
    return {ran, waited};
}

// The one-minute load average.
inline double LoadAverage1() {
    return std::atof(ReadWholeFile("/proc/loadavg").c_str());
}

inline std::string LoadAverage() {
    std::string s = ReadWholeFile("/proc/loadavg");
    const auto cut = s.find(' ', s.find(' ', s.find(' ') + 1) + 1);
    return cut == std::string::npos ? s : s.substr(0, cut);
}

}  // namespace varn::proc
