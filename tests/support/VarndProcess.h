// The services daemon (varnd) as the tests run it, on a data folder of the test's choosing; the
// child process helpers it is built on are in base/ChildProcess.h.
//
// VarndProcess starts varnd with --data-dir and the caller's flags, its stdout and stderr in one
// file of the data folder, and counts it ready once ports.json appears there (the daemon writes it
// atomically after every port is bound). Stopping sends a signal and, if the process is still
// alive after a grace period, SIGKILL. Limits: POSIX only; the process is waited for by this
// object alone; a data folder a live daemon is serving must not be handed to it, since a leftover
// ports.json is removed before the start. Header only, because every test target that uses it
// defines VARND_PATH itself.
#pragma once

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "base/ChildProcess.h"

#ifndef VARND_PATH
#error "VarndProcess.h needs VARND_PATH, the daemon's path, defined by the test target"
#endif

namespace varn::testing {

namespace fs = std::filesystem;
// The tests name the process helpers as their own.
using varn::ChildProcess;
using varn::Concat;
using varn::ExitCodeOf;
using varn::MakeTempDir;
using varn::ProcessRun;
using varn::ReadTextFile;
using varn::RunToExit;
using varn::TempFolder;

// The real varnd on `dataDir` with `flags` (ports, switches; --data-dir is added here).
class VarndProcess {
  public:
    static constexpr std::chrono::milliseconds kReadyWithin{10000};
    static constexpr const char* kOutputName = "varnd.out";

    VarndProcess(fs::path dataDir, const std::vector<std::string>& flags,
                 std::chrono::milliseconds readyWithin = kReadyWithin)
        : _dataDir(std::move(dataDir)) {
        std::error_code ignored;
        fs::create_directories(_dataDir, ignored);
        fs::remove(portsFile(), ignored);  // a killed daemon leaves its old one behind
        // Restarts on the same folder append, so nothing of an earlier run is lost; output()
        // reads this run's part only.
        _outputFrom = static_cast<std::streamoff>(fs::exists(outputFile()) ? fs::file_size(outputFile()) : 0);
        const std::vector<std::string> args = Concat({VARND_PATH, "--data-dir", _dataDir.string()}, flags);
        _process = ChildProcess(args, outputFile(), {}, /*append=*/true);
        const auto deadline = std::chrono::steady_clock::now() + readyWithin;
        while (_process.pid() > 0 && !_process.Exited()) {
            if (fs::exists(portsFile())) {
                _ports =
                    nlohmann::json::parse(ReadTextFile(portsFile()), nullptr, /*allow_exceptions=*/false);
                _ready = _ports.is_object();
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                _timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    VarndProcess(const VarndProcess&) = delete;
    VarndProcess& operator=(const VarndProcess&) = delete;

    // Started and serving: ports.json appeared and the process had not ended.
    bool ready() const { return _ready; }
    pid_t pid() const { return _process.pid(); }
    // The exit code once it has ended or been stopped, else -1.
    int exitCode() const { return _process.exitCode(); }
    // ports.json as read at readiness (null when it never got ready).
    const nlohmann::json& ports() const { return _ports; }
    // One service's port from ports.json, 0 when that service is not there.
    int port(const std::string& service) const { return _ports.is_object() ? _ports.value(service, 0) : 0; }
    const fs::path& dataDir() const { return _dataDir; }
    fs::path portsFile() const { return _dataDir / "ports.json"; }
    fs::path outputFile() const { return _dataDir / kOutputName; }
    // What this run wrote to stdout and stderr so far.
    std::string output() const { return ReadTextFile(outputFile(), _outputFrom); }

    // True once the process has ended (it is reaped then, so pid() turns -1).
    bool Exited() { return _process.Exited(); }
    // Sends `signal` (SIGKILL after the grace period if it is still alive); the exit code.
    int Stop(int signal = SIGTERM, std::chrono::milliseconds grace = ChildProcess::kStopGrace) {
        return _process.Stop(signal, grace);
    }

    // For an assertion's message: why the daemon is not serving, naming its output file.
    std::string failure() const {
        std::string why;
        if (!_process.startError().empty())
            why = _process.startError();
        else if (_ready)
            why = "varnd is ready";
        else if (_timedOut)
            why = "varnd wrote no ports.json in " + _dataDir.string() + " in time";
        else if (exitCode() >= 0 && !fs::exists(portsFile()))
            why = "varnd ended with exit code " + std::to_string(exitCode()) + " before it was ready";
        else
            why = "varnd wrote an unreadable " + portsFile().string();
        return why + "; its output is in " + outputFile().string() + ":\n" + output();
    }

  private:
    fs::path _dataDir;
    std::streamoff _outputFrom = 0;
    ChildProcess _process;
    nlohmann::json _ports;
    bool _ready = false;
    bool _timedOut = false;
};

}  // namespace varn::testing
