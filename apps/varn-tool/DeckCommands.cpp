// decks check: the shipped decks' content rules on an author's deck files.
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "apps/varn-tool/CommandTable.h"
#include "src/match/DeckCheck.h"

namespace varn::tool {

namespace {

// Checks one file; writes one line per refusal to err and a summary to out. False when refused.
bool CheckFile(const std::string& file, std::ostream& out, std::ostream& err) {
    // Has no value until KindFromFileName recognises the name, so it is read only past this check.
    DeckKind kind;
    if (!DeckCheck::KindFromFileName(file, kind)) {
        err << file
            << ": cannot tell questions from answers: the file name must contain "
               "\"questions\" or \"answers\"\n";
        return false;
    }
    // Binary mode hands the bytes over unconverted, so a carriage return is still there for the
    // check to see.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        err << file << ": cannot read the file\n";
        return false;
    }
    std::stringstream text;
    // An empty file sets the fail bit on text because nothing was inserted, but str() still gives
    // an empty text, which goes through Check like any other.
    text << in.rdbuf();
    const std::vector<DeckRefusal> refusals = DeckCheck::Check(text.str(), kind);
    for (const DeckRefusal& refusal : refusals) {
        err << file;
        // A refusal without a positive line number is printed for the file as a whole: "FILE:
        // RULE" instead of "FILE:7: RULE".
        if (refusal.line > 0) err << ":" << refusal.line;
        err << ": " << refusal.rule << "\n";
    }
    const char* what = kind == DeckKind::Questions ? "questions" : "answers";
    if (refusals.empty()) out << file << ": " << what << " deck accepted\n";
    out.flush();  // keeps the summaries in order with the refusals when both go to one place
    return refusals.empty();
}

int RunDecks(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() < 2 || args[0] != "check") {
        err << "varn-tool decks: usage: varn-tool decks check FILE...\n";
        return kExitUsage;
    }
    bool accepted = true;
    // CheckFile stands left of the && so that it runs for each file even after a refusal; the
    // other way round, the first refused file would end the checking.
    for (std::size_t i = 1; i < args.size(); ++i) accepted = CheckFile(args[i], out, err) && accepted;
    return accepted ? kExitOk : kExitFailed;
}

}  // namespace

// The help text takes its numbers from LimitsFor when the command is registered, so a changed
// limit shows up there without an edit. The wording of the other rules is fixed text and has to be
// kept in step by hand.
void RegisterDeckCommands(CommandTable& table) {
    const DeckLimits questions = DeckCheck::LimitsFor(DeckKind::Questions);
    const DeckLimits answers = DeckCheck::LimitsFor(DeckKind::Answers);
    table.Add(ToolCommand{
        "decks", "check FILE...", "check card deck files against the rules of the shipped decks",
        "A file whose name contains \"questions\" is a question deck, \"answers\" an answer deck.\n"
        "One card per line, UTF-8, no empty line, no final line feed, no carriage return, tab or\n"
        "\"@\", no space at either end, distinct cards, no word of the bad-word list; questions\n"
        "have one blank \"_____\" (more than half of them) or end with \"?\".\n"
        "At least " +
            std::to_string(questions.minimumCards) + " questions of at most " +
            std::to_string(questions.maximumCodePoints) + " characters, " +
            std::to_string(answers.minimumCards) + " answers of at most " +
            std::to_string(answers.maximumCodePoints) +
            ".\n"
            "Prints FILE:LINE: RULE for each refusal; exit 1 when any file is refused.",
        RunDecks});
}

}  // namespace varn::tool
