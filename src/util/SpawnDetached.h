// SpawnDetached: starts a program in a session of its own and does not wait for it, for the
// programs that hand over to each other on the desktop (the game starts its notification agent
// as it closes; the agent starts the game when an invitation is activated). The caller reaps or
// ignores SIGCHLD; the child outlives it either way.
#pragma once

#include <string>
#include <vector>

#include "base/Result.h"

namespace varn {

// `argv[0]` is the program's path; the environment is this process's.
Status SpawnDetached(const std::vector<std::string>& argv);

}  // namespace varn
