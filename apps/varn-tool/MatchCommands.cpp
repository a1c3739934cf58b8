// badwords and roomcode: the match's word check on a text, and a new private room code.
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "apps/varn-tool/CommandTable.h"
#include "src/match/BadWordFilter.h"
#include "src/match/RoomCode.h"

namespace varn::tool {

namespace {

// A JSON string of any bytes: what is not UTF-8 shows as U+FFFD rather than failing the output.
std::string JsonString(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int RunBadWords(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) {
        err << "varn-tool badwords: give the text as one argument (quote it if it has spaces)\n";
        return kExitUsage;
    }
    Result<BadWordFilter::Evaluation> evaluated = BadWordFilter::EvaluateText(args[0]);
    if (!evaluated.ok()) {
        err << "varn-tool badwords: " << evaluated.error().message << "\n";
        return kExitFailed;
    }
    out << "{\"contains\":" << (evaluated.value().containsBadWord ? "true" : "false")
        << ",\"cleaned\":" << JsonString(evaluated.value().cleanedText) << "}\n";
    return kExitOk;
}

int RunRoomCode(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (!args.empty()) {
        err << "varn-tool roomcode: takes no arguments\n";
        return kExitUsage;
    }
    out << RoomCode::GenerateRoomCode() << "\n";
    return kExitOk;
}

}  // namespace

void RegisterMatchCommands(CommandTable& table) {
    table.Add(ToolCommand{
        "badwords", "TEXT", "check a text against the name word list and print the starred text",
        "Prints {\"contains\":true|false,\"cleaned\":\"...\"}. Whole words only, letter case ignored.\n"
        "An empty text is an error (exit 1).",
        RunBadWords});
    table.Add(
        ToolCommand{"roomcode", "", "print a new private room code (four digits 1 to 9)", "", RunRoomCode});
}

}  // namespace varn::tool
