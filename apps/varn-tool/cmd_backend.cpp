// title-data and title-news: operators' commands on the backend's database in a daemon's data
// directory (DIR/backend.db). Safe while the daemon runs: the database is in WAL mode, each
// change is one transaction, and the service reads title data and news at every request.
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/varn-tool/CommandTable.h"
#include "services/backend/SqliteBackendStore.h"
#include "services/backend/TitleSeed.h"
#include "src/retention/FortuneWheelManager.h"

namespace varn::tool {

namespace {

// One command line as ParseArgs splits it, shared by the three commands. named is keyed by the
// option with its dashes and holds just the options the calling command listed; when an option is
// repeated, the last value wins. positional keeps the order given, so its first element is the
// action.
struct BackendArgs {
    std::string dataDir;
    std::string titleId = "VARN";
    bool raw = false;
    std::map<std::string, std::string> named;  // --title, --body, --count
    std::vector<std::string> positional;
};

// Splits the options off; false (with a message) on an unknown or incomplete option.
bool ParseArgs(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions,
               BackendArgs& out, std::ostream& err) {
    // The loop counts by index because an option with a value also uses up the next argument.
    // Options may stand before, between or after the positional words: "set K V --data-dir d" and
    // "--data-dir d set K V" give the same result.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--raw") {
            out.raw = true;
            continue;
        }
        const bool common = a == "--data-dir" || a == "--title-id";
        const bool own = std::find(valueOptions.begin(), valueOptions.end(), a) != valueOptions.end();
        if (common || own) {
            if (i + 1 >= args.size()) {
                err << "varn-tool: " << a << " needs a value\n";
                return false;
            }
            // The next argument is taken as the value whatever it looks like, so "--title --raw"
            // makes the title "--raw" and leaves raw false.
            const std::string& v = args[++i];
            if (a == "--data-dir") {
                out.dataDir = v;
            } else if (a == "--title-id") {
                out.titleId = v;
            } else {
                out.named[a] = v;
            }
            continue;
        }
        // Only two dashes mark an option, so "-5" is positional. A value that itself begins with
        // "--" is refused here; it can still be stored by way of @FILE, whose contents are not
        // parsed as options.
        if (a.starts_with("--")) {
            err << "varn-tool: unknown option " << a << "\n";
            return false;
        }
        out.positional.push_back(a);
    }
    // Tested after the loop, so the option may come last. An empty value given to --data-dir
    // counts as not given.
    if (out.dataDir.empty()) {
        err << "varn-tool: --data-dir DIR is required (the daemon's data directory)\n";
        return false;
    }
    return true;
}

// Opens the store for a command. On failure the message is already written to err, so a caller
// that gets null only has to return its exit code.
std::unique_ptr<backend::SqliteBackendStore> OpenStore(const std::string& dataDir, std::ostream& err) {
    const std::filesystem::path db = std::filesystem::path(dataDir) / "backend.db";
    // Never create a database here: a fresh one would be seeded later and lose these changes.
    if (!std::filesystem::exists(db)) {
        err << "varn-tool: no backend database at " << db.string() << "; start varnd with --data-dir "
            << dataDir << " once first\n";
        return nullptr;
    }
    auto store = backend::SqliteBackendStore::Open(db.string());
    if (!store) {
        err << "varn-tool: " << store.error().message << "\n";
        return nullptr;
    }
    // The store is owned through a unique_ptr, which can't be copied, so it is moved out of the
    // Result.
    return std::move(store).value();
}

// Whether a daemon on this database serves the title (it seeds the title at its first start and
// installs its statistics): a change for any other title id would be stored and never read.
bool TitleIsServed(backend::SqliteBackendStore& store, const std::string& titleId, std::ostream& err) {
    // Both lookups run before either is judged. If both fail, the error of the first is the one
    // printed.
    auto seeded = store.GetMeta("seeded:" + titleId);
    auto definitions = store.GetStatisticDefinitions(titleId);
    if (!seeded || !definitions) {
        err << "varn-tool: " << (!seeded ? seeded.error() : definitions.error()).message << "\n";
        return false;
    }
    // Either sign is enough: the seed marker, or at least one statistic definition.
    if (seeded.value() || !definitions.value().empty()) return true;
    err << "varn-tool: no daemon on this database serves the title " << titleId
        << " (varnd --backend-title); check --title-id\n";
    return false;
}

// VALUE, or the contents of FILE for "@FILE".
std::optional<std::string> ValueArg(const std::string& arg, std::ostream& err) {
    // Only the first character decides. A literal text that starts with "@" therefore has to be
    // put in a file and passed as "@FILE".
    if (!arg.starts_with("@")) return arg;
    // Binary mode keeps the bytes as they are in the file. A newline at its end is kept as well
    // and counts towards the size limits the callers check.
    std::ifstream in(arg.substr(1), std::ios::binary);
    if (!in) {
        err << "varn-tool: cannot read " << arg.substr(1) << "\n";
        return std::nullopt;
    }
    std::stringstream s;
    // An empty file inserts nothing and sets the failbit of s, but str() still answers an empty
    // string. So an empty file is an empty value, and nullopt means the file could not be opened.
    s << in.rdbuf();
    return s.str();
}

// The order of the checks matters: the command's shape and the key are judged before the database
// is opened, and the value is judged before anything is written. A badly formed command exits with
// kExitUsage; a refused key or value, or a store error, exits with kExitFailed.
int TitleData(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    BackendArgs a;
    if (!ParseArgs(args, {}, a, err)) return kExitUsage;
    if (a.positional.empty()) {
        err << "varn-tool: title-data needs get, set or remove\n";
        return kExitUsage;
    }
    const std::string action = a.positional[0];
    const std::vector<std::string> rest(a.positional.begin() + 1, a.positional.end());
    // rest leaves the action out, so "set KEY VALUE" has two elements here. An unknown action
    // matches none of the three shapes and gets the same usage line as a wrong number of
    // arguments.
    const bool shapeOk = (action == "get" && rest.size() <= 1) || (action == "set" && rest.size() == 2) ||
                         (action == "remove" && rest.size() == 1);
    if (!shapeOk) {
        err << "varn-tool: title-data get [KEY] | set KEY VALUE-or-@FILE | remove KEY\n";
        return kExitUsage;
    }
    // A plain "get" has no key to check, hence the test for an empty rest.
    if (!rest.empty() && !backend::IsTitleDataKey(rest[0])) {
        err << "varn-tool: a title data key is 1 to 64 characters of A-Z, a-z, 0-9, _ . -\n";
        return kExitFailed;
    }
    auto store = OpenStore(a.dataDir, err);
    if (!store) return kExitFailed;
    // get skips this check because it changes nothing; it shows whatever is stored under the title
    // id.
    if (action != "get" && !TitleIsServed(*store, a.titleId, err)) return kExitFailed;

    if (action == "get") {
        auto data = store->GetTitleData(a.titleId);
        if (!data) {
            err << "varn-tool: " << data.error().message << "\n";
            return kExitFailed;
        }
        if (rest.empty()) {
            out << nlohmann::json(data.value()).dump(2) << "\n";
            return kExitOk;
        }
        auto it = data.value().find(rest[0]);
        if (it == data.value().end()) {
            err << "varn-tool: title " << a.titleId << " has no title data " << rest[0] << "\n";
            return kExitFailed;
        }
        // One key's text goes out as it is stored, with a newline added, while the listing of all
        // keys above is a JSON document.
        out << it->second << "\n";
        return kExitOk;
    }
    if (action == "remove") {
        auto removed = store->RemoveTitleData(a.titleId, rest[0]);
        if (!removed) {
            err << "varn-tool: " << removed.error().message << "\n";
            return kExitFailed;
        }
        // Removing a key that isn't there is no failure: the output says so and the exit code is
        // still kExitOk, so a script can repeat the command.
        out << (removed.value() ? "removed " : "there was no ") << rest[0] << "\n";
        return kExitOk;
    }
    auto value = ValueArg(rest[1], err);
    if (!value) return kExitFailed;
    // The limit counts bytes, not characters, and a value of exactly the limit passes. It comes
    // before the --raw tests, so --raw does not lift it.
    if (value->size() > backend::kMaxTitleDataValueBytes) {
        err << "varn-tool: a title data value is at most 32 KiB\n";
        return kExitFailed;
    }
    // The game parses title data as JSON; --raw stores other texts anyway.
    if (!a.raw && !nlohmann::json::accept(*value)) {
        // A bare word such as hello ends here, as does an empty value; 5, or "hello" with its
        // quotes, is JSON and passes.
        err << "varn-tool: the value is not JSON (the game reads title data as JSON); --raw stores it as it "
               "is\n";
        return kExitFailed;
    }
    // A wheel the game cannot draw would be replaced by its built-in one without a word here.
    if (!a.raw && rest[0] == varn::FortuneWheelManager::kTitleDataKey) {
        // The sectors are parsed only for the error they may give; what gets stored is the text
        // itself. This test comes after the JSON one, so a text that isn't JSON gets the more
        // general message.
        if (auto sectors = varn::FortuneWheelManager::SectorsFromTitleData(*value); !sectors) {
            err << "varn-tool: " << rest[0] << ": " << sectors.error().message
                << " (the game would draw its built-in sectors); --raw stores it as it is\n";
            return kExitFailed;
        }
    }
    if (auto s = store->SetTitleData(a.titleId, rest[0], *value); !s) {
        err << "varn-tool: " << s.error().message << "\n";
        return kExitFailed;
    }
    out << "set " << rest[0] << " (" << value->size() << " bytes)\n";
    return kExitOk;
}

// Publishes or lists news. add judges both texts before it opens the database and needs the title
// to be served; list does without that check, since it only reads.
int TitleNews(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    BackendArgs a;
    if (!ParseArgs(args, {"--title", "--body", "--count"}, a, err)) return kExitUsage;
    if (a.positional.size() != 1 || (a.positional[0] != "add" && a.positional[0] != "list")) {
        err << "varn-tool: title-news add --title T --body B | list [--count N]\n";
        return kExitUsage;
    }
    if (a.positional[0] == "add") {
        // This tests that the options were given, not that they hold text: --body "" passes here
        // and is accepted as an empty body, while an empty title is refused further down.
        if (!a.named.count("--title") || !a.named.count("--body")) {
            err << "varn-tool: title-news add needs --title and --body\n";
            return kExitUsage;
        }
        // Both arguments are read before either is tested, so two unreadable files are both
        // reported in one run.
        auto title = ValueArg(a.named["--title"], err);
        auto body = ValueArg(a.named["--body"], err);
        if (!title || !body) return kExitFailed;
        // The sizes are those of the texts after "@FILE" has been replaced by the file's contents,
        // in bytes.
        if (title->empty() || title->size() > backend::kMaxNewsTextBytes ||
            body->size() > backend::kMaxNewsTextBytes) {
            err << "varn-tool: a news title is 1 byte to 4 KiB, a body at most 4 KiB\n";
            return kExitFailed;
        }
        auto store = OpenStore(a.dataDir, err);
        if (!store) return kExitFailed;
        if (!TitleIsServed(*store, a.titleId, err)) return kExitFailed;
        // Milliseconds since the Unix epoch, by this machine's clock.
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        auto id = store->AddTitleNews(a.titleId, *title, *body, now);
        if (!id) {
            err << "varn-tool: " << id.error().message << "\n";
            return kExitFailed;
        }
        out << "added news " << id.value() << "\n";
        return kExitOk;
    }
    int count = 10;
    if (a.named.count("--count")) {
        // The whole text is the number: "5abc" is refused, not read as 5.
        const std::string& text = a.named["--count"];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
        // from_chars leaves count alone when it fails, so without this reset "abc" would keep the
        // default 10 and pass. Zero falls outside the range below and is refused. "+5" and " 5"
        // fail too, since from_chars takes neither a plus sign nor leading space; "-3" parses and
        // is refused by the range.
        if (ec != std::errc() || end != text.data() + text.size()) count = 0;
        if (count < 1 || count > 100) {
            err << "varn-tool: --count is 1 to 100\n";
            return kExitUsage;
        }
    }
    auto store = OpenStore(a.dataDir, err);
    if (!store) return kExitFailed;
    auto news = store->GetTitleNews(a.titleId, count);
    if (!news) {
        err << "varn-tool: " << news.error().message << "\n";
        return kExitFailed;
    }
    // Made an array from the start, so that no news prints as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& n : news.value())
        list.push_back({{"newsId", n.id}, {"title", n.title}, {"body", n.body}});
    out << list.dump(2) << "\n";
    return kExitOk;
}

// The players' feedback, newest first, for the operators to read.
int Reports(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    BackendArgs a;
    if (!ParseArgs(args, {"--count"}, a, err)) return kExitUsage;
    // list is the one action, yet it must be written out: the command without it gets the usage
    // line.
    if (a.positional.size() != 1 || a.positional[0] != "list") {
        err << "varn-tool: reports list [--count N]\n";
        return kExitUsage;
    }
    int count = 20;
    if (a.named.count("--count")) {
        const std::string& text = a.named["--count"];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), count);
        // The same reset as in TitleNews. A number too large for an int, such as 99999999999,
        // would otherwise leave the default 20 in place and be accepted.
        if (ec != std::errc() || end != text.data() + text.size()) count = 0;
        if (count < 1 || count > 1000) {
            err << "varn-tool: --count is 1 to 1000\n";
            return kExitUsage;
        }
    }
    auto store = OpenStore(a.dataDir, err);
    if (!store) return kExitFailed;
    auto reports = store->GetReports(a.titleId, count);
    if (!reports) {
        err << "varn-tool: " << reports.error().message << "\n";
        return kExitFailed;
    }
    // As with the news, an empty result prints as [].
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : reports.value())
        list.push_back({{"reportId", r.id},
                        {"accountId", r.accountId},
                        {"displayName", r.displayName},
                        {"subject", r.subject},
                        {"body", r.body},
                        {"createdAtMs", r.createdAtMs}});
    out << list.dump(2) << "\n";
    return kExitOk;
}

}  // namespace

// Outside the unnamed namespace because main.cpp declares it through its family list and calls it
// before the table runs; a change of name or parameters has to be made there too. The handlers
// stay private to this file and are reached through the table entries.
void RegisterBackendCommands(CommandTable& table) {
    table.Add(
        {"title-data", "get|set|remove --data-dir DIR [--title-id ID] [--raw] [KEY [VALUE-or-@FILE]]",
         "read or change the backend's title data",
         "get prints every key as JSON, or one key's text; set stores a JSON text (checked unless --raw),\n"
         "from the argument or from @FILE; remove deletes a key. The title id defaults to VARN.\n"
         "Safe while varnd runs: logins read title data from the database.",
         TitleData});
    table.Add(
        {"title-news", "add|list --data-dir DIR [--title-id ID] [--title T --body B] [--count N]",
         "publish or list the backend's title news",
         "add publishes a news item (newest first in answers); --title and --body take a text or @FILE.\n"
         "list prints the newest N items (10 by default).",
         TitleNews});
    table.Add(
        {"reports", "list --data-dir DIR [--title-id ID] [--count N]", "read the players' feedback",
         "list prints the newest N reports sent with the game's feedback form (20 by default) as JSON:\n"
         "who sent each, its subject and text. Safe while varnd runs.",
         Reports});
}

}  // namespace varn::tool
