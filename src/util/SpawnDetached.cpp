/*
 * Starts a program through posix_spawn with this process's environment and reports only whether
 * the start worked, not how the program ended.
 */
#include "src/util/SpawnDetached.h"

#include <spawn.h>

#include <cstring>

extern char** environ;

namespace varn {

Status SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv.front().empty()) return Error{1, "no program to start"};
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: not stopped with the caller's terminal or process group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, argv.front().c_str(), nullptr, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number instead of setting errno, so strerror gets the return
    // value.
    if (failed != 0) return Error{1, "cannot start " + argv.front() + ": " + std::strerror(failed)};
    return Success();
}

}  // namespace varn
