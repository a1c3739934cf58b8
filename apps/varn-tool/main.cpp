// varn-tool: command-line access to the game's formats, for tests, operators and debugging.
#include <iostream>
#include <string>
#include <vector>

#include "apps/varn-tool/CommandTable.h"

// The command families, one line each; a family defines `void NAME(CommandTable&)` in its own
// file of this folder.
// clang-format off
#define VARN_TOOL_FAMILIES(X) \
    X(RegisterValueCommands) \
    X(RegisterMatchCommands) \
    X(RegisterDeckCommands) \
    X(RegisterBackendCommands)
// clang-format on

namespace varn::tool {
#define VARN_TOOL_DECLARE(name) void name(CommandTable& table);
VARN_TOOL_FAMILIES(VARN_TOOL_DECLARE)
#undef VARN_TOOL_DECLARE
}  // namespace varn::tool

int main(int argc, char** argv) {
    varn::tool::CommandTable table;
#define VARN_TOOL_REGISTER(name) varn::tool::name(table);
    VARN_TOOL_FAMILIES(VARN_TOOL_REGISTER)
#undef VARN_TOOL_REGISTER

    const std::vector<std::string> args(argv + 1, argv + argc);
    return table.Run(args, std::cout, std::cerr);
}
