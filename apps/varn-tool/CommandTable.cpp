/*
 * Keeps the registered commands in the order they were added and turns an argument list into one
 * call of a command's function. Run answers the help forms itself and otherwise looks the first
 * argument up with Find, passing on the rest and returning the command's own exit code. Help that
 * was asked for goes to out with success; a missing or unknown command is reported on err as a
 * usage error.
 */
#include "apps/varn-tool/CommandTable.h"

#include <algorithm>
#include <cassert>
#include <ostream>

namespace varn::tool {

void CommandTable::Add(ToolCommand command) {
    assert(!Find(command.name) && "a varn-tool command is registered twice");
    _commands.push_back(std::move(command));
}

// The pointer leads into the vector, so a later Add may leave it dangling.
const ToolCommand* CommandTable::Find(const std::string& name) const {
    const auto found = std::find_if(_commands.begin(), _commands.end(),
                                    [&](const ToolCommand& command) { return command.name == name; });
    return found == _commands.end() ? nullptr : &*found;
}

int CommandTable::Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) const {
    if (args.empty()) {
        err << "varn-tool: no command given\n";
        PrintHelp(err);
        return kExitUsage;
    }
    const std::string& name = args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        if (args.size() > 1) {
            const ToolCommand* command = Find(args[1]);
            if (!command) {
                err << "varn-tool: no command named '" << args[1] << "'; see varn-tool --help\n";
                return kExitUsage;
            }
            PrintUsage(*command, out);
            return kExitOk;
        }
        PrintHelp(out);
        return kExitOk;
    }
    const ToolCommand* command = Find(name);
    if (!command) {
        err << "varn-tool: no command named '" << name << "'; see varn-tool --help\n";
        return kExitUsage;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    // Only a lone help flag is caught here; in "zip string --help" the flag reaches the command as
    // an ordinary argument.
    if (rest.size() == 1 && (rest[0] == "--help" || rest[0] == "-h")) {
        PrintUsage(*command, out);
        return kExitOk;
    }
    return command->run(rest, out, err);
}

void CommandTable::PrintHelp(std::ostream& out) const {
    out << "usage: varn-tool COMMAND [ARGUMENTS]\n\ncommands:\n";
    std::size_t width = 0;
    for (const ToolCommand& command : _commands)
        width = std::max(width, command.name.size() + command.usage.size() + 1);
    for (const ToolCommand& command : _commands) {
        const std::string head = command.name + " " + command.usage;
        // width is the longest head, so the subtraction cannot go below zero. With heads of 9 and
        // 13 characters the shorter gets 13 - 9 + 2 = 6 spaces.
        out << "  " << head << std::string(width - head.size() + 2, ' ') << command.summary << "\n";
    }
    out << "\nvarn-tool help COMMAND shows more about one command.\n";
}

void CommandTable::PrintUsage(const ToolCommand& command, std::ostream& out) {
    out << "usage: varn-tool " << command.name << " " << command.usage << "\n" << command.summary << "\n";
    if (!command.details.empty()) out << "\n" << command.details << "\n";
}

}  // namespace varn::tool
