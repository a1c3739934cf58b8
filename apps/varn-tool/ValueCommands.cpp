// zip and unzip: member property values to and from the bytes peers exchange, as hex.
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/varn-tool/CommandTable.h"
#include "src/util/Compression.h"

namespace varn::tool {

namespace {

constexpr const char* kLibraryDetails =
    "--library NAME sets the library name of the profile card's class (default \"";

std::string LibraryHelp() {
    return std::string(kLibraryDetails) + std::string(CompressionOptions::kDefaultProfileLibraryName) +
           "\"); all peers of a room use the same.";
}

// Takes a leading "--library NAME" off args.
bool TakeOptions(std::vector<std::string>& args, CompressionOptions& options, std::ostream& err) {
    // Stops at the first argument that does not start with "--", so a later VALUE may begin with
    // dashes and a negative number is no option. When --library is repeated, the last name wins.
    // On success args holds only the positional arguments.
    while (!args.empty() && args[0].starts_with("--")) {
        if (args[0] != "--library") {
            err << "varn-tool: unknown option " << args[0] << "\n";
            return false;
        }
        if (args.size() < 2) {
            err << "varn-tool: --library needs a name\n";
            return false;
        }
        options.profileLibraryName = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    return true;
}

// Accepts the text only if all of it is one int: "12a", " 12", "+12" and 2147483648 all give
// nullopt, while "-12" is read.
std::optional<int> ParseInt(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, value);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end) return std::nullopt;
    return value;
}

// The library also answers true to is_number_integer for unsigned values, so those are handled
// first; read as int64, a number above its range would turn negative. Fractions give nullopt, even
// 3.0, since they are stored as floating point.
std::optional<int> JsonInt(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(number);
    }
    return std::nullopt;
}

// A profile card from a JSON object holding exactly its four members.
std::optional<PlayerProfileCC> ParseProfile(const std::string& text, std::ostream& err) {
    // With exceptions turned off, malformed text comes back as a discarded value and is refused
    // here along with arrays and plain values.
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        err << "varn-tool: a profile is a JSON object such as "
               "{\"playerName\":\"Ann\",\"backendID\":\"4F2A\",\"avatarID\":3,\"totalCoins\":250}\n";
        return std::nullopt;
    }
    // This loop refuses extra members and the two below refuse missing ones, which together leaves
    // exactly the four.
    for (const auto& [key, value] : json.items()) {
        if (key != "playerName" && key != "backendID" && key != "avatarID" && key != "totalCoins") {
            err << "varn-tool: a profile has no member '" << key << "'\n";
            return std::nullopt;
        }
    }
    PlayerProfileCC card;
    for (const char* key : {"playerName", "backendID"}) {
        // contains has to come first: on a const object, operator[] requires the key to exist.
        if (!json.contains(key) || !json[key].is_string()) {
            err << "varn-tool: the profile needs " << key << " as a string\n";
            return std::nullopt;
        }
    }
    for (const char* key : {"avatarID", "totalCoins"}) {
        if (!json.contains(key) || !JsonInt(json[key])) {
            err << "varn-tool: the profile needs " << key << " as a whole number in the 32-bit range\n";
            return std::nullopt;
        }
    }
    card.playerName = json["playerName"].get<std::string>();
    card.backendID = json["backendID"].get<std::string>();
    // Dereferenced without a test because the loop above has already returned for any value
    // JsonInt cannot convert.
    card.avatarID = *JsonInt(json["avatarID"]);
    card.totalCoins = *JsonInt(json["totalCoins"]);
    return card;
}

// Two digits make one byte, in either letter case: "4F2a" gives 0x4F, 0x2A. An empty text gives an
// empty byte list, not a failure.
std::optional<Compression::Bytes> ParseHex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Compression::Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::uint8_t byte = 0;
        const auto parsed = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        // Both characters must be used up. "0x" would otherwise pass as 0, since parsing stops at
        // the x.
        if (parsed.ec != std::errc() || parsed.ptr != text.data() + i + 2) return std::nullopt;
        bytes.push_back(byte);
    }
    return bytes;
}

std::string ToHex(const Compression::Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // High half first, the order ParseHex reads: 0xAF becomes "af".
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

// Tries the kinds in turn and takes what is left to be a profile; std::get throws if the value
// holds anything else, so a new kind in AnyValue needs its own branch here. ordered_json keeps the
// members in the order they are assigned, where plain json would sort them by name.
nlohmann::ordered_json ToJson(const AnyValue& value) {
    if (const auto* number = std::get_if<int>(&value)) return *number;
    if (const auto* flag = std::get_if<bool>(&value)) return *flag;
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    const auto& card = std::get<PlayerProfileCC>(value);
    nlohmann::ordered_json json;
    json["playerName"] = card.playerName;
    json["backendID"] = card.backendID;
    json["avatarID"] = card.avatarID;
    json["totalCoins"] = card.totalCoins;
    return json;
}

// Takes args by value because TakeOptions erases from it. The references to TYPE and VALUE are
// made only after that, as erasing would invalidate them. A bad VALUE returns kExitFailed, a wrong
// TYPE or argument count kExitUsage, and nothing is written to out unless the conversion worked.
int Zip(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
    CompressionOptions options;
    if (!TakeOptions(args, options, err)) return kExitUsage;
    if (args.size() != 2) {
        err << "varn-tool: zip needs TYPE and VALUE; see varn-tool help zip\n";
        return kExitUsage;
    }
    const std::string& type = args[0];
    const std::string& text = args[1];
    Compression::Bytes bytes;
    if (type == "int") {
        const std::optional<int> value = ParseInt(text);
        if (!value) {
            err << "varn-tool: '" << text << "' is not a whole number in the 32-bit range\n";
            return kExitFailed;
        }
        bytes = Compression::Zip(*value);
    } else if (type == "bool") {
        if (text != "true" && text != "false") {
            err << "varn-tool: a bool is true or false, not '" << text << "'\n";
            return kExitFailed;
        }
        // The comparison yields a bool, which selects the bool overload; passing text itself would
        // zip the word as a string.
        bytes = Compression::Zip(text == "true");
    } else if (type == "string" || type == "profile") {
        std::optional<PlayerProfileCC> card;
        // card is filled for a profile only, and the next line uses that to choose the overload.
        // ParseProfile has already written its message when it returns nothing.
        if (type == "profile" && !(card = ParseProfile(text, err))) return kExitFailed;
        // Only the profile gets the options, so --library is accepted for the other types but has
        // no effect on them.
        auto zipped = card ? Compression::Zip(*card, options) : Compression::Zip(text);
        if (!zipped) {
            err << "varn-tool: " << zipped.error().message << "\n";
            return kExitFailed;
        }
        bytes = std::move(zipped).value();
    } else {
        err << "varn-tool: unknown TYPE '" << type << "'; it is int, bool, string or profile\n";
        return kExitUsage;
    }
    out << ToHex(bytes) << "\n";
    return kExitOk;
}

int Unzip(std::vector<std::string> args, std::ostream& out, std::ostream& err) {
    CompressionOptions options;
    if (!TakeOptions(args, options, err)) return kExitUsage;
    if (args.size() != 1) {
        err << "varn-tool: unzip needs HEX; see varn-tool help unzip\n";
        return kExitUsage;
    }
    const std::optional<Compression::Bytes> bytes = ParseHex(args[0]);
    if (!bytes) {
        err << "varn-tool: HEX must be an even number of hexadecimal digits\n";
        return kExitFailed;
    }
    const Result<AnyValue> value = Compression::UnzipAny(*bytes, options);
    if (!value) {
        err << "varn-tool: cannot read the value: " << value.error().message << "\n";
        return kExitFailed;
    }
    // Prints one line. Bytes in a string that are not UTF-8 come out as U+FFFD; with the default
    // handler dump would throw on them.
    out << ToJson(value.value()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return kExitOk;
}

}  // namespace

// The lambdas receive the arguments by const reference, and the call copies them into the vector
// that Zip and Unzip may change. The usage strings leave out the command name, which PrintHelp and
// PrintUsage put in front.
void RegisterValueCommands(CommandTable& table) {
    table.Add(
        {"zip", "[--library NAME] TYPE VALUE",
         "print a member property value as the hex of its compressed bytes",
         "TYPE is int, bool, string or profile. A profile is a JSON object with its four members, e.g.\n"
         "{\"playerName\":\"Ann\",\"backendID\":\"4F2A\",\"avatarID\":3,\"totalCoins\":250}\n" +
             LibraryHelp(),
         [](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
             return Zip(args, out, err);
         }});
    table.Add(
        {"unzip", "[--library NAME] HEX", "print the member property value in compressed bytes as JSON",
         "The kind is read from the bytes: 42, true, \"Ann\" or the profile's object.\n" + LibraryHelp(),
         [](const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
             return Unzip(args, out, err);
         }});
}

}  // namespace varn::tool
