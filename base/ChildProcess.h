// ChildProcess: a child program with its output in files, stopped (a signal, then SIGKILL after a
// grace period) when the object goes; plus the small file and folder helpers that the programs
// which run other programs share (tests, the soak runner). POSIX only; the process is waited for
// by this object alone. Header only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace varn {

namespace fs = std::filesystem;

// The whole file as text; empty if it is missing. From byte `from` on when given.
inline std::string ReadTextFile(const fs::path& path, std::streamoff from = 0) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    if (from > 0) in.seekg(from);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A new empty folder under the system's temporary folder, named `prefix`-XXXXXX.
inline fs::path MakeTempDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return fs::path(pattern);
}

// A temporary folder removed, with everything in it, when the object goes.
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix) : _path(MakeTempDir(prefix)) {}
    ~TempFolder() {
        std::error_code ignored;
        if (!_path.empty() && !_kept) fs::remove_all(_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return _path; }
    // Leaves the folder behind, as the evidence of a failed test.
    void Keep() { _kept = true; }

  private:
    fs::path _path;
    bool _kept = false;
};

// `flags` followed by `more`: the fixed flags of a test's daemon plus one case's own.
inline std::vector<std::string> Concat(std::vector<std::string> flags, const std::vector<std::string>& more) {
    flags.insert(flags.end(), more.begin(), more.end());
    return flags;
}

// How a wait status reads as one number: the exit code, or 128 + the signal that ended it.
inline int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// One child process, its output in files; stopped (signal, then SIGKILL) when the object goes.
class ChildProcess {
  public:
    static constexpr std::chrono::milliseconds kStopGrace{5000};

    ChildProcess() = default;
    // Starts `args` (args[0] is the program's path) with stdout in `outFile`, truncated or
    // appended to, and stderr in `errFile`, or in the same file (and at the same offset) when empty.
    // With `ownProcessGroup` the child leads a process group of its own, so a Ctrl-C at the
    // terminal reaches only the parent, which then stops its children in order.
    ChildProcess(const std::vector<std::string>& args, const fs::path& outFile, const fs::path& errFile = {},
                 bool append = false, bool ownProcessGroup = false) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int mode = O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), mode, 0644);
        if (errFile.empty())
            posix_spawn_file_actions_adddup2(&actions, 1, 2);  // one offset: neither overwrites the other
        else
            posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), mode, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (ownProcessGroup) {
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        pid_t pid = -1;
        const int rc =
            args.empty() ? EINVAL : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (rc == 0) {
            _pid = pid;
        } else {
            _startError = "could not start " + (args.empty() ? std::string("<nothing>") : args[0]) + ": " +
                          std::strerror(rc);
        }
    }
    ~ChildProcess() { Stop(SIGTERM); }
    ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            Stop(SIGTERM);
            _pid = std::exchange(other._pid, -1);
            _exitCode = std::exchange(other._exitCode, -1);
            _startError = std::move(other._startError);
        }
        return *this;
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The process id while it runs (not yet waited for), else -1.
    pid_t pid() const { return _pid; }
    // Why the start failed; empty when it did not.
    const std::string& startError() const { return _startError; }
    // The exit code once it has ended (128 + signal when a signal ended it), else -1.
    int exitCode() const { return _exitCode; }

    // True once the process has ended; reaps it, so pid() turns -1.
    bool Exited() {
        if (_pid <= 0) return true;
        int status = 0;
        if (::waitpid(_pid, &status, WNOHANG) != _pid) return false;
        Reaped(status);
        return true;
    }
    // Waits for the end; the exit code.
    int Wait() {
        if (_pid <= 0) return _exitCode;
        int status = 0;
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        Reaped(status);
        return _exitCode;
    }
    // Sends `signal`; once `grace` has passed with the process alive, SIGKILL. The exit code.
    int Stop(int signal = SIGTERM, std::chrono::milliseconds grace = kStopGrace) {
        if (_pid <= 0) return _exitCode;  // never signal a process group or everyone
        ::kill(_pid, signal);
        const auto deadline = std::chrono::steady_clock::now() + grace;
        while (!Exited()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(_pid, SIGKILL);
                return Wait();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return _exitCode;
    }

  private:
    void Reaped(int status) {
        _exitCode = ExitCodeOf(status);
        _pid = -1;
    }

    pid_t _pid = -1;
    int _exitCode = -1;
    std::string _startError;
};

// A program run to its end: its exit code and what it wrote.
struct ProcessRun {
    int code = -1;
    std::string output;  // stdout, then stderr when that had a file of its own
};

// Runs `args` to its end with its output in `outFile` (and stderr in `errFile` when given).
inline ProcessRun RunToExit(const std::vector<std::string>& args, const fs::path& outFile,
                            const fs::path& errFile = {}) {
    ChildProcess process(args, outFile, errFile);
    ProcessRun run;
    run.code = process.Wait();
    run.output = ReadTextFile(outFile) + (errFile.empty() ? std::string() : ReadTextFile(errFile));
    if (!process.startError().empty()) run.output += process.startError();
    return run;
}

}  // namespace varn
