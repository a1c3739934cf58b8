// CommandTable: the subcommands of varn-tool, their help texts and the dispatch from the command
// line. Each command family registers its commands from its own file (see main.cpp), so adding a
// family touches nothing else.
//
// Exit codes: 0 success, 1 the command failed on its input (bad value, unreadable bytes),
// 2 the command line itself is wrong (unknown command, missing or extra arguments).
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace varn::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct ToolCommand {
    std::string name;
    std::string usage;    // the arguments after the name, e.g. "TYPE VALUE"
    std::string summary;  // one line for the command list
    std::string details;  // further lines for "varn-tool help NAME"; may be empty
    // Receives the arguments after the command name; writes results to out, messages to err.
    std::function<int(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)> run;
};

class CommandTable {
  public:
    void Add(ToolCommand command);
    const ToolCommand* Find(const std::string& name) const;

    // Runs the command line (argv without the program name).
    int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) const;

    void PrintHelp(std::ostream& out) const;
    static void PrintUsage(const ToolCommand& command, std::ostream& out);

  private:
    std::vector<ToolCommand> _commands;
};

}  // namespace varn::tool
