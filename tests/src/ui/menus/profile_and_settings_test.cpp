// The player's own windows of the main menu: the profile window, the update-profile window with
// its avatar rules, logout, and the settings screen with its switches, languages and links.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/ui/GroupOpacity.h"
#include "engine/ui/Image.h"
#include "src/player/GameData.h"
#include "src/ui/framework/UIText.h"
#include "src/ui/menus/UIGuestAvatar.h"
#include "tests/src/ui/menus/MenuTestDevice.h"
#include "tests/support/ScopedEnv.h"

namespace varn::testing {
namespace {

// Ends in a slash because the tests append the cell name directly; the number in a name such as
// Avatar5 is the avatar index that the cell picks.
constexpr const char* kUpdateGrid = "Canvas/UpdateProfileWindow/Panel/AvatarStrip/Content/";

// Starts a test on the main menu as the player "Profiled". The order of the members matters: the
// device is built with a pointer to core, so core has to be constructed first and destroyed last.
struct LoggedInMenu {
    BackendCore core;
    MenuTestDevice d{&core};
    LoggedInMenu() { d.FirstLaunchToMainMenu("Profiled"); }

    // Needs the main menu in front. The run after the tap gives the window time to open before it
    // is checked. A failed ASSERT returns from this helper only, not from the test that called it.
    void OpenProfile() {
        d.Tap("Canvas/MainMenuScreen/TopBar/ProfileButton");
        d.Run(1.0);
        ASSERT_TRUE(d.WindowOpen(UIWindows::ProfileWindow));
    }
    // Goes through the profile window, which is why the tests expect to be back on that window
    // once the update window closes or saves.
    void OpenUpdate() {
        OpenProfile();
        d.Tap("Canvas/ProfileWindow/Panel/UpdateProfileButton");
        d.Run(1.2);
        ASSERT_TRUE(d.WindowOpen(UIWindows::UpdateProfileWindow));
    }
    // An index into the configured guest pictures, or -1 when the player has no avatar.
    int avatar() {
        return d.With([] { return PlayerProfile::guestAvatarIndex(); });
    }
    // Gives the text as typed, before any cleaning, so blanks at the ends are still there. The
    // path must name a node that has an InputField.
    std::string input(const std::string& path) {
        return d.Find(path)->GetComponent<engine::InputField>()->text();
    }
};

TEST(MenuProfileWindow, LargeXpIsWrittenInWholeDigits) {
    LoggedInMenu m;
    // Seven digits are the point: default floating-point output keeps six significant digits and
    // would show 1e+06 here. The value is set before the window opens, so the label is filled from
    // it.
    m.d.With([] { PlayerProfile::SetPlayerXP(1'000'000); });
    m.OpenProfile();
    EXPECT_EQ(m.d.Text("Canvas/ProfileWindow/Panel/LevelLabel"),
              m.d.Loc(LKeys::LEVEL) + ": 281\nXP: 1000000/1004625");
}

TEST(MenuProfileWindow, ShowsTheAccountAndCopiesItsId) {
    LoggedInMenu m;
    m.OpenProfile();
    MenuTestDevice& d = m.d;
    const std::string id = d.With([] { return PlayerProfile::backendID(); });
    // An empty id would let the label and clipboard checks below pass without showing anything.
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(d.Text("Canvas/ProfileWindow/Panel/NameLabel"), "Profiled");
    EXPECT_EQ(d.Text("Canvas/ProfileWindow/Panel/AccountID/Label"), d.Loc(LKeys::PROFILEID) + ": " + id);
    // A fresh account stands at level 0 with none of the 50 XP shown as the bound.
    EXPECT_EQ(d.Text("Canvas/ProfileWindow/Panel/LevelLabel"), d.Loc(LKeys::LEVEL) + ": 0\nXP: 0/50");
    EXPECT_EQ(d.Text("Canvas/ProfileWindow/Panel/GamesPlayed/Value"), "0");
    // The picture arrived: the loader is gone and the chosen avatar shows.
    EXPECT_FALSE(d.Shown("Canvas/ProfileWindow/Panel/Picture/Loader"));
    // The avatar index selects from this list. First launch leaves the player with avatar 2, hence
    // pictures[2] below.
    const std::vector<std::string> pictures =
        d.With([] { return GameSkinData::gameSkin().currentGameData().guestAvatars; });
    EXPECT_EQ(d.Find("Canvas/ProfileWindow/Panel/Picture")->GetComponent<engine::Image>()->sprite(),
              pictures[2]);

    // Copying twice: the hint fades in and out each time.
    auto* hint = d.Find("Canvas/ProfileWindow/Panel/CopiedHint")->GetComponent<engine::GroupOpacity>();
    ASSERT_NE(hint, nullptr);
    // The second round starts from a hint that has already faded out, so it shows that the fade
    // can be started again and does not stay at zero.
    for (int i = 0; i < 2; ++i) {
        d.Tap("Canvas/ProfileWindow/Panel/AccountID");
        EXPECT_EQ(d.app->device().clipboard(), id);
        EXPECT_TRUE(d.Shown("Canvas/ProfileWindow/Panel/CopiedHint"));
        // Read straight after the tap, when the hint must already be clearly visible. Being shown
        // is not enough, because a shown node can still have an alpha of zero.
        EXPECT_GT(hint->alpha(), 0.5f) << "copy " << i;
        d.Run(1.2);
        EXPECT_NEAR(hint->alpha(), 0.0f, 1e-4) << "copy " << i;
    }
}

TEST(MenuUpdateProfile, AvatarIsKeptByARefusedNameAndRestoredOnClose) {
    LoggedInMenu m;
    MenuTestDevice& d = m.d;
    // The index that first launch leaves behind. The test ends by expecting it again, so a
    // different start would make the later checks meaningless.
    ASSERT_EQ(m.avatar(), 2);
    m.OpenUpdate();
    EXPECT_EQ(m.input("Canvas/UpdateProfileWindow/Panel/NameInput"), "Profiled");
    // Picking changes nothing yet.
    d.Tap(std::string(kUpdateGrid) + "Avatar5");
    EXPECT_EQ(m.avatar(), 2);
    // Two characters, one short of the minimum, so Save is refused for the name alone.
    d.Type("Canvas/UpdateProfileWindow/Panel/NameInput", "Zo");
    d.Tap("Canvas/UpdateProfileWindow/Panel/SaveButton");
    EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::PLAYERNAMEERROR));
    // Save takes over the picked avatar even though it refuses the name, so from here until the
    // window closes the profile holds 5 instead of 2.
    EXPECT_EQ(m.avatar(), 5);
    // The dialog has to be answered before the close button below is tapped.
    d.AnswerDialog(true);
    // Closing goes back to the avatar of the window's opening, and to the profile window.
    d.Tap("Canvas/UpdateProfileWindow/Panel/CloseButton");
    // Leaves time for the update window to go and the profile window to come back.
    d.Run(1.5);
    EXPECT_EQ(m.avatar(), 2);
    EXPECT_FALSE(d.WindowOpen(UIWindows::UpdateProfileWindow));
    EXPECT_TRUE(d.WindowOpen(UIWindows::ProfileWindow));
}

TEST(MenuUpdateProfile, AcceptedChangeReachesTheBackendAndTheMainMenu) {
    LoggedInMenu m;
    MenuTestDevice& d = m.d;
    m.OpenUpdate();
    // One cell per configured picture.
    const std::size_t cells = d.menu()->updateGuestAvatars().size();
    EXPECT_EQ(cells, d.With([] { return GameSkinData::gameSkin().currentGameData().guestAvatars.size(); }));
    d.Tap(std::string(kUpdateGrid) + "Avatar7");
    // Blanks at both ends and a double one inside: the accepted name must be the cleaned
    // "Bartholomew 2nd", not the typed text.
    d.Type("Canvas/UpdateProfileWindow/Panel/NameInput", " Bartholomew  2nd ");
    d.Tap("Canvas/UpdateProfileWindow/Panel/SaveButton");
    // Covers the requests to the backend as well as the change of windows.
    d.Run(2.0);
    EXPECT_FALSE(d.dialogShown()) << d.dialogBody();
    EXPECT_EQ(m.avatar(), 7);
    EXPECT_EQ(d.With([] { return PlayerProfile::playerName(); }), "Bartholomew 2nd");
    // The top bar has room for the first six characters only, while the profile window below shows
    // the whole name.
    EXPECT_EQ(d.Text("Canvas/MainMenuScreen/TopBar/ProfileButton/NameLabel"), "Bartho");
    EXPECT_TRUE(d.WindowOpen(UIWindows::ProfileWindow));
    EXPECT_FALSE(d.WindowOpen(UIWindows::UpdateProfileWindow));
    EXPECT_EQ(d.Text("Canvas/ProfileWindow/Panel/NameLabel"), "Bartholomew 2nd");
    // The backend is told the new name and the avatar as its number.
    bool sawName = false;
    bool sawAvatar = false;
    // The log also holds the requests made while logging in, so the loop looks for a match
    // anywhere in it instead of at a fixed position. A body without the field yields an empty
    // string and does not match.
    for (const auto& [operation, body] : d.requests->requests) {
        sawName |= operation == "profile/display-name" && body.value("displayName", "") == "Bartholomew 2nd";
        sawAvatar |= operation == "profile/avatar-url" && body.value("avatarUrl", "") == "7";
    }
    EXPECT_TRUE(sawName);
    EXPECT_TRUE(sawAvatar);
    // Reopened, the grid is built afresh and shows the accepted avatar selected.
    d.Tap("Canvas/ProfileWindow/Panel/UpdateProfileButton");
    d.Run(1.2);
    // Guards the indexing of cells 7 and 2 just below.
    ASSERT_EQ(d.menu()->updateGuestAvatars().size(), cells);
    UIGuestAvatar* selected = d.menu()->updateGuestAvatars()[7].get();
    // Avatar 2 was the choice when the window was first opened. Comparing with that cell also
    // catches a grid that marks both the old and the new avatar.
    UIGuestAvatar* other = d.menu()->updateGuestAvatars()[2].get();
    ASSERT_TRUE(selected && other && selected->bgSprite && other->bgSprite);
    EXPECT_NE(selected->bgSprite->color(), other->bgSprite->color());
    // The child nodes are counted apart from the menu's own list: cells left over from the first
    // opening would make this number larger.
    EXPECT_EQ(d.Find("Canvas/UpdateProfileWindow/Panel/AvatarStrip/Content")->childCount(), cells);
}

// A player whose account holds no avatar (its avatar address is not one of the pictures) is
// asked for one, and the avatar picked in the update grid is the answer: the window would be a
// dead end if that pick were refused too.
TEST(MenuUpdateProfile, WithoutAnAvatarTheOnePickedHereIsTheAnswer) {
    LoggedInMenu m;
    MenuTestDevice& d = m.d;
    // Has to come after the login, which sets avatar 2, and before the window opens, so that the
    // window starts without a selection.
    d.With([] { PlayerProfile::SetGuestAvatarIndex(-1); });
    m.OpenUpdate();
    // Logging in may already have sent a name, so the refused save is checked against this count
    // and not against zero.
    const std::size_t namesSent = d.requests->Count("profile/display-name");

    // Nothing picked: the question, and nothing changes or reaches the backend.
    d.Type("Canvas/UpdateProfileWindow/Panel/NameInput", " Ann ");
    d.Tap("Canvas/UpdateProfileWindow/Panel/SaveButton");
    EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::CHOOSESUITABLEAVATAR));
    d.AnswerDialog(true);
    EXPECT_EQ(m.avatar(), -1);
    EXPECT_EQ(d.With([] { return PlayerProfile::playerName(); }), "Profiled");
    EXPECT_EQ(d.requests->Count("profile/display-name"), namesSent);
    EXPECT_TRUE(d.WindowOpen(UIWindows::UpdateProfileWindow));
    // The refused save leaves the field as typed, blanks included. Cleaning shows only in the name
    // that is accepted further down.
    EXPECT_EQ(m.input("Canvas/UpdateProfileWindow/Panel/NameInput"), " Ann ");

    // Picked: accepted, with the name cleaned and the avatar sent as its number.
    d.Tap(std::string(kUpdateGrid) + "Avatar4");
    // The name is not typed again: the text kept from the refused attempt is what gets cleaned to
    // "Ann" and saved.
    d.Tap("Canvas/UpdateProfileWindow/Panel/SaveButton");
    d.Run(2.0);
    EXPECT_FALSE(d.dialogShown()) << d.dialogBody();
    EXPECT_EQ(m.avatar(), 4);
    EXPECT_EQ(d.With([] { return PlayerProfile::playerName(); }), "Ann");
    EXPECT_FALSE(d.WindowOpen(UIWindows::UpdateProfileWindow));
    bool sawAvatar = false;
    for (const auto& [operation, body] : d.requests->requests)
        sawAvatar |= operation == "profile/avatar-url" && body.value("avatarUrl", "") == "4";
    EXPECT_TRUE(sawAvatar);
}

TEST(MenuLogout, BackToTheLoginScreenWithTheLoginForgotten) {
    LoggedInMenu m;
    MenuTestDevice& d = m.d;
    m.OpenProfile();
    // Cancel keeps everything.
    d.Tap("Canvas/ProfileWindow/Panel/LogoutButton");
    EXPECT_EQ(d.dialogBody(), d.Loc(LKeys::AREYOUSURETOLOGOUT));
    // The first answer refuses, so the second tap below must bring up the question again.
    d.AnswerDialog(false);
    EXPECT_TRUE(d.With([] { return PlayerPreference::isLoggedIn(); }));
    EXPECT_TRUE(d.WindowOpen(UIWindows::ProfileWindow));

    d.Tap("Canvas/ProfileWindow/Panel/LogoutButton");
    d.AnswerDialog(true);
    // Time for the change from the main menu to the login screen.
    d.Run(2.0);
    EXPECT_EQ(d.screen(), UIScreens::LoginScreen);
    EXPECT_FALSE(d.With([] { return PlayerPreference::isLoggedIn(); }));
    // The avatar goes with the login, so the next guest does not inherit it, and the name field
    // below is empty for the same reason.
    EXPECT_EQ(m.avatar(), -1);
    EXPECT_EQ(m.input("Canvas/GuestLoginWindow/Panel/NameInput"), "");
    // The language was chosen before, so the guest window follows at once.
    EXPECT_TRUE(d.WindowOpen(UIWindows::GuestLoginWindow));
}

TEST(MenuSettings, TheClosedGameInvitationsSwitchWritesAndRemovesTheAgentsAutostartEntry) {
    // The folder and both variables are set up before the menu is built, so the game sees them
    // from its start. Being declared first they are also undone last, after the game has gone.
    varn::TempFolder config("varn-config");
    const std::filesystem::path agent = config.path() / "varn-notify";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the game looks for it.
    std::ofstream(agent) << "#!/bin/sh\n";
    ScopedEnv xdg("XDG_CONFIG_HOME", config.path().string());
    ScopedEnv program("VARN_NOTIFY_PATH", agent.string());
    // Autostart entries live under XDG_CONFIG_HOME, which points into the temporary folder here,
    // so the desktop settings of whoever runs the test are left alone.
    const std::filesystem::path entry = config.path() / "autostart" / "varn-notify.desktop";
    LoggedInMenu m;
    MenuTestDevice& d = m.d;
    d.Tap("Canvas/MainMenuScreen/SettingsButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::SettingsScreen; }, 2));
    const std::string tick = "Canvas/SettingsScreen/ClosedNotificationsToggle/TickMark";
    // No entry exists yet in the fresh folder, so the switch must start off.
    EXPECT_FALSE(d.Shown(tick));

    d.Tap("Canvas/SettingsScreen/ClosedNotificationsToggle");
    EXPECT_TRUE(d.Shown(tick));
    const std::string text = varn::ReadTextFile(entry);
    // Only this beginning of the command is compared, because the value after --game is left open.
    // The agent's path and the data folder must be those of this very run.
    const std::string exec =
        "Exec=" + agent.string() + " --data-dir " + d.app->dataDir().string() + " --game ";
    EXPECT_NE(text.find(exec), std::string::npos) << text;
    // The line break after Join pins the label as the last argument of its line.
    EXPECT_NE(text.find(" --join-label Join\n"), std::string::npos) << text;

    d.Tap("Canvas/SettingsScreen/ClosedNotificationsToggle");
    EXPECT_FALSE(d.Shown(tick));
    EXPECT_FALSE(std::filesystem::exists(entry));

    // Without the agent beside the game the switch stays off and says why.
    ScopedEnv missing("VARN_NOTIFY_PATH", (config.path() / "nothing-here").string());
    // The inner variable now hides the working path, so this tap meets the same switch with no
    // agent to start.
    d.Tap("Canvas/SettingsScreen/ClosedNotificationsToggle");
    EXPECT_FALSE(d.Shown(tick));
    EXPECT_FALSE(std::filesystem::exists(entry));
    Dialog* overlay = d.With([] { return DialogBox::dialog(); });
    // The toast wraps its text, so the expected text has to pass through the same line breaking
    // before the two can be equal.
    EXPECT_EQ(overlay->toastText().text(), DialogBox::BreakToastLines(d.Loc(LKeys::NOTIFYAGENTMISSING)));
}

TEST(MenuSettings, SwitchesLanguagesAndLinks) {
    LoggedInMenu m;
    MenuTestDevice& d = m.d;
    d.Tap("Canvas/MainMenuScreen/SettingsButton");
    ASSERT_TRUE(d.RunUntil([&] { return d.screen() == UIScreens::SettingsScreen; }, 2));

    // The starting state is read, not assumed, and the checks then expect its opposite. The tick
    // mark and the stored preference are compared separately because either could change without
    // the other.
    const bool music = d.With([] { return PlayerPreference::isMusicEnabled(); });
    EXPECT_EQ(d.Shown("Canvas/SettingsScreen/MusicToggle/TickMark"), music);
    d.Tap("Canvas/SettingsScreen/MusicToggle");
    EXPECT_EQ(d.With([] { return PlayerPreference::isMusicEnabled(); }), !music);
    EXPECT_EQ(d.Shown("Canvas/SettingsScreen/MusicToggle/TickMark"), !music);
    const bool sfx = d.With([] { return PlayerPreference::isSFXEnabled(); });
    d.Tap("Canvas/SettingsScreen/SFXToggle");
    EXPECT_EQ(d.With([] { return PlayerPreference::isSFXEnabled(); }), !sfx);
    EXPECT_EQ(d.Shown("Canvas/SettingsScreen/SFXToggle/TickMark"), !sfx);

    // A language from the settings: labels follow, both buttons of it are marked, no toast.
    d.Tap("Canvas/SettingsScreen/Languages/Italian");
    // Compared with the Italian word itself: d.Loc follows the current language and would agree
    // even if the switch had not happened.
    EXPECT_EQ(d.Text("Canvas/SettingsScreen/Title"), "Impostazioni");
    EXPECT_EQ(d.With([] { return PlayerPreference::defaultSelectedLangCode(); }), "it");
    // The login screen has its own set of language buttons. It is not on display here, yet it must
    // follow the choice made in the settings.
    for (const char* group : {"Canvas/SettingsScreen/Languages/", "Canvas/LoginScreen/SelectLangButtons/"})
        for (const std::string name : {"English", "Italian"}) {
            auto* text = d.Find(group + name + "/Label")->GetComponent<UIText>();
            EXPECT_EQ(text->textColorState(),
                      name == "Italian" ? TextColorState::selected : TextColorState::normal)
                << group << name;
            EXPECT_EQ(d.Find(group + name + "/Selected")->activeSelf(), name == "Italian") << group << name;
        }
    Dialog* overlay = d.With([] { return DialogBox::dialog(); });
    // The tip belongs to a choice made on the login screen. It is looked up after the switch, so
    // it is the Italian text that must be absent.
    EXPECT_NE(overlay->toastText().text(), DialogBox::BreakToastLines(d.Loc(LKeys::TIPSELECTLANG)));

    const GameData config = d.With([] { return GameSkinData::gameSkin().currentGameData(); });
    d.Tap("Canvas/SettingsScreen/TermsButton");
    // The terms button leads to the privacy policy address of the configuration.
    EXPECT_EQ(d.app->device().lastOpenedURL(), config.privacyPolicyURL);
    d.Tap("Canvas/SettingsScreen/PageButton");
    EXPECT_EQ(d.app->device().lastOpenedURL(), config.facebookPageURL);
}

TEST(MenuLanguages, ChoosingOnTheLoginScreenShowsTheTip) {
    // Built without LoggedInMenu, since that would already have passed the login screen.
    BackendCore core;
    MenuTestDevice d(&core);
    ASSERT_TRUE(d.RunUntil([&] { return d.Shown("Canvas/LoginScreen/SelectLangButtons/Spanish"); }, 10));
    d.Run(0.6);  // the buttons grow in
    // Looks the label up afresh on each call. A missing node or text gives -1, which equals
    // neither of the expected states, so the check fails with a message instead of crashing.
    const auto state = [&](const char* name) {
        engine::Node* node = d.Find(std::string("Canvas/LoginScreen/SelectLangButtons/") + name + "/Label");
        UIText* text = node ? node->GetComponent<UIText>() : nullptr;
        return text ? text->textColorState() : static_cast<TextColorState>(-1);
    };
    // English is the language marked before anything has been chosen.
    EXPECT_EQ(state("English"), TextColorState::selected);
    d.Tap("Canvas/LoginScreen/SelectLangButtons/Spanish");
    EXPECT_EQ(state("English"), TextColorState::normal);
    EXPECT_EQ(state("Spanish"), TextColorState::selected);
    Dialog* overlay = d.With([] { return DialogBox::dialog(); });
    d.Run(0.3);
    EXPECT_EQ(overlay->toastText().text(), DialogBox::BreakToastLines(d.Loc(LKeys::TIPSELECTLANG)));
    EXPECT_EQ(d.Text("Canvas/LoginScreen/SelectLangButtons/Title"), d.Loc(LKeys::SELECTLANGUAGE));
    // A literal word, because the two checks above go through d.Loc on both sides and would also
    // pass in English.
    EXPECT_EQ(d.Loc(LKeys::SETTINGS), "Ajustes");
}

}  // namespace
}  // namespace varn::testing
