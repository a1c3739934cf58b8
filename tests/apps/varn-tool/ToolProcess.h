// varn-tool run as a process, as an operator would run it: its exit code and what it printed
// (stdout, then stderr, in one stream). Arguments go to the shell as they are given.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace varn::testing {

struct ToolOutput {
    int exitCode = -1;
    std::string output;  // stdout, then stderr
};

inline ToolOutput Tool(const std::string& args) {
    const std::string command = std::string(VARN_TOOL_PATH) + " " + args + " 2>&1";
    ToolOutput run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace varn::testing
