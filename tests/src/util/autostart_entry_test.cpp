// The autostart entry the game writes for its desktop agent: the Exec quoting of the key file
// (a table of arguments), and writing and removing the entry under the configuration folder the
// environment names.
#include <gtest/gtest.h>

#include <map>

#include "base/ChildProcess.h"
#include "src/util/AutostartEntry.h"

namespace varn {
namespace {

namespace fs = std::filesystem;

// Checks the quoting of a command line by itself, then the whole life of an entry on disk.
// ExecLine turns an argument list into one Exec value or an error, and Install puts that value
// into the file whose place the entry works out from the environment lookup it was given. The
// second test runs install, overwrite and remove in that order, once for each way of finding the
// configuration folder.
TEST(AutostartEntry, QuotesExecArgumentsAsTheKeyFileNeeds) {
    // Two layers of escaping add up. In C:\dir the Exec rule turns the one backslash into two, and
    // the key file rule turns those into four. A percent sign starts a field code in Exec, so a
    // literal one is written twice.
    struct Case {
        std::vector<std::string> command;
        std::string line;
    } cases[] = {
        {{"/usr/bin/varn-notify", "--data-dir", "/home/a/.local/share/Varn"},
         "/usr/bin/varn-notify --data-dir /home/a/.local/share/Varn"},
        {{"/opt/my games/varn-notify", "--join-label", "Join"},
         R"("/opt/my games/varn-notify" --join-label Join)"},
        {{"/x", "--product", ""}, R"(/x --product "")"},
        // Inside quotes ", `, $ and \ take an Exec backslash, which the key file doubles.
        {{"/x", R"(say "hi")"}, R"(/x "say \\"hi\\"")"},
        {{"/x", "a$b`c"}, R"(/x "a\\$b\\`c")"},
        {{"/x", R"(C:\dir)"}, R"(/x "C:\\\\dir")"},
        {{"/x", "100%"}, "/x 100%%"},
        {{"/x", "l'été"}, R"(/x "l'été")"},
    };
    for (const auto& c : cases) {
        auto line = AutostartEntry::ExecLine(c.command);
        ASSERT_TRUE(line) << c.line << ": " << line.error().message;
        EXPECT_EQ(line.value(), c.line);
    }
    // A command without a program has no Exec value, so it is an error and not an empty line.
    EXPECT_FALSE(AutostartEntry::ExecLine({}));
    EXPECT_FALSE(AutostartEntry::ExecLine({"/x", "two\nlines"})) << "a newline would end the key";
}

TEST(AutostartEntry, IsWrittenUnderTheConfigFolderAndRemovedAgain) {
    TempFolder home("varn-autostart");
    // XDG_CONFIG_HOME wins when it is set although HOME is set as well; without it the entry falls
    // back to .config under HOME. The two rounds use different folders, so neither sees the
    // other's file.
    for (const bool xdg : {true, false}) {
        std::map<std::string, std::string> env{{"HOME", (home.path() / "home").string()}};
        if (xdg) env["XDG_CONFIG_HOME"] = (home.path() / "config").string();
        // The lookup is passed in, so the test leaves the process environment alone. It captures
        // env by reference, and env must therefore outlive the entry.
        const AutostartEntry entry(
            "varn-notify.desktop", [&](const char* name) -> std::optional<std::string> {
                auto it = env.find(name);
                return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
            });
        const fs::path expected = xdg ? home.path() / "config/autostart/varn-notify.desktop"
                                      : home.path() / "home/.config/autostart/varn-notify.desktop";
        ASSERT_TRUE(entry.path());
        EXPECT_EQ(entry.path().value(), expected);
        EXPECT_FALSE(entry.installed());
        EXPECT_TRUE(entry.Remove()) << "removing what is not there is no error";

        // Nothing here has created the autostart folder, so Install must make it. The line break
        // in the name has to become a space, or the rest would be read as a new line of the key
        // file.
        ASSERT_TRUE(entry.Install("Varn\ninvitations", "Invitations when closed",
                                  {"/bin/varn-notify", "--x", "a b"}));
        EXPECT_TRUE(entry.installed());
        EXPECT_EQ(
            ReadTextFile(expected),
            "[Desktop Entry]\nType=Application\nName=Varn invitations\nComment=Invitations when closed\n"
            "Exec=/bin/varn-notify --x \"a b\"\nTerminal=false\nNoDisplay=true\n");
        ASSERT_TRUE(entry.Install("Varn", "again", {"/bin/varn-notify"}));
        EXPECT_NE(ReadTextFile(expected).find("Comment=again\n"), std::string::npos) << "rewritten whole";
        // A leftover .tmp file beside the entry would mean that Install did not clean up after
        // writing.
        EXPECT_FALSE(fs::exists(expected.string() + ".tmp"));
        ASSERT_TRUE(entry.Remove());
        EXPECT_FALSE(entry.installed());
    }
}

}  // namespace
}  // namespace varn
