// The friends panel of the main menu against a real backend core: friends are listed only with a
// published push id, a friend's avatar index shows at once, a friend without a name gets a
// "Player_" name that stays when scrolled back, unfollowing the only friend ends in the error
// window that closes the panel.
#include <gtest/gtest.h>

#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RecyclingList.h"
#include "src/player/GameData.h"
#include "src/ui/menus/UIFriendItem.h"
#include "src/ui/menus/UIFriendsPanel.h"
#include "tests/src/ui/menus/MenuTestDevice.h"

namespace varn::testing {
namespace {

constexpr const char* kPanel = "Canvas/FriendsWindow/Panel";
constexpr const char* kList = "Canvas/FriendsWindow/Panel/List";
constexpr const char* kFriendsButton = "Canvas/MainMenuScreen/MenuBar/FriendsButton";

struct Friend {
    std::string customId, name, avatar, pushID;  // empty: not set
};

// Accounts made on the core directly, as other players' devices would have made them.
std::string MakeAccount(BackendCore& core, const Friend& f) {
    const std::string ticket = core.Ticket(f.customId, true);
    if (!f.name.empty()) core.Call("profile/display-name", {{"displayName", f.name}}, ticket);
    if (!f.avatar.empty()) core.Call("profile/avatar-url", {{"avatarUrl", f.avatar}}, ticket);
    if (!f.pushID.empty())
        core.Call("player-data/update", {{"data", {{"PushID", f.pushID}}}, {"permission", "public"}}, ticket);
    return core.service->AccountForTicket(ticket).value_or("");
}

struct PanelDevice {
    explicit PanelDevice(const std::vector<Friend>& friends) : d(&core) {
        d.FirstLaunchToMainMenu("Ann");
        if (d.dialogShown()) d.AnswerDialog(true);  // the notifications question
        for (const Friend& f : friends) {
            const std::string id = MakeAccount(core, f);
            d.With([&] {
                BackendManager::instance()->AddFriend(id);
                return 0;
            });
            ids.push_back(id);
        }
        d.Run(0.5);
    }
    void Open() {
        d.Tap(kFriendsButton);
        ASSERT_TRUE(d.RunUntil([&] { return d.WindowOpen(UIWindows::FriendsWindow); }, 3));
        d.Run(1.5);  // the window slides in and the list comes
    }
    UIFriendsPanel& panel() { return *d.Find(kPanel)->GetComponent<UIFriendsPanel>(); }
    engine::RecyclingList& list() { return *d.Find(kList)->GetComponent<engine::RecyclingList>(); }
    UIFriendItem* cell(std::size_t row) {
        engine::Node* node = list().RowAt(row);
        return node && node->activeInHierarchy() ? node->GetComponent<UIFriendItem>() : nullptr;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < list().count(); ++i)
            if (UIFriendItem* c = cell(i)) out.push_back(c->nameLabel->text());
        return out;
    }

    BackendCore core;
    MenuTestDevice d;
    std::vector<std::string> ids;
};

TEST(FriendsPanel, ListsOnlyFriendsWithAPushIDWithTheirAvatarsAndAStableNameForTheNameless) {
    PanelDevice p(
        {{"bea", "Bea", "4", "push-bea"}, {"carl", "Carl", "1", ""}, {"nameless", "", "2", "push-x"}});
    p.Open();
    ASSERT_EQ(p.list().count(), 2u) << "Carl has no push id";
    std::vector<std::string> names = p.names();
    ASSERT_EQ(names.size(), 2u);
    UIFriendItem* bea = p.cell(names[0] == "Bea" ? 0 : 1);
    UIFriendItem* nameless = p.cell(names[0] == "Bea" ? 1 : 0);
    ASSERT_TRUE(bea && nameless);
    EXPECT_EQ(bea->nameLabel->text(), "Bea");
    const auto& avatars = p.d.With([] { return GameSkinData::gameSkin().currentGameData().guestAvatars; });
    EXPECT_EQ(bea->profilePic->sprite(), avatars.at(4)) << "avatar index 4, shown at once";
    EXPECT_FALSE(bea->loader->activeSelf());
    EXPECT_EQ(bea->challengeButtonText->text(), "Unfollow");
    const std::string made = nameless->nameLabel->text();
    ASSERT_EQ(made.rfind("Player_", 0), 0u) << made;
    const int number = std::stoi(made.substr(7));
    EXPECT_GE(number, 100);
    EXPECT_LE(number, 998);
    p.d.With([&] {
        p.panel().StartScrollView();  // the list shown again, as after a scroll away and back
        return 0;
    });
    EXPECT_EQ(p.names().size(), 2u);
    EXPECT_NE(std::find(p.names().begin(), p.names().end(), made), p.names().end()) << "the name is kept";
}

TEST(FriendsPanel, UnfollowingTheOnlyFriendEndsInTheErrorWindowThatClosesThePanel) {
    PanelDevice p({{"bea", "Bea", "4", "push-bea"}});
    p.Open();
    ASSERT_EQ(p.list().count(), 1u);
    p.d.Tap(p.cell(0)->challengeButton->node());
    ASSERT_TRUE(p.d.dialogShown());
    EXPECT_EQ(p.d.dialogBody(), "Do you want to unfollow Bea?");
    p.d.AnswerDialog(true);
    // The backend no longer lists her, the panel is empty and says so.
    EXPECT_EQ(p.d.requests->Count("friends/remove"), 1u);
    std::optional<std::size_t> left;
    p.d.With([&] {
        BackendManager::instance()->GetFriendsList(
            [&](bool ok, const std::vector<backend::FriendInfo>& list) { left = ok ? list.size() : 99; });
        return 0;
    });
    ASSERT_TRUE(p.d.RunUntil([&] { return left.has_value(); }, 3));
    EXPECT_EQ(*left, 0u);
    EXPECT_EQ(p.list().count(), 0u);
    ASSERT_TRUE(p.d.RunUntil([&] { return p.d.dialogShown(); }, 3));
    EXPECT_EQ(p.d.dialogBody(), p.d.Loc(LKeys::NOFRIENDS));
    p.d.AnswerDialog(true);
    EXPECT_TRUE(p.d.RunUntil([&] { return !p.d.WindowOpen(UIWindows::FriendsWindow); }, 3));
}

TEST(FriendsPanel, OfflineTheEntryAsksForTheNetworkAndWithoutFriendsTheErrorWindowSaysSo) {
    PanelDevice p({});
    p.d.SetNetwork(false);
    p.d.Tap(kFriendsButton);
    ASSERT_TRUE(p.d.dialogShown());
    EXPECT_EQ(p.d.dialogBody(), p.d.Loc(LKeys::CHECKCONNECTION));
    EXPECT_FALSE(p.d.WindowOpen(UIWindows::FriendsWindow));
    p.d.AnswerDialog(true);
    p.d.SetNetwork(true);
    p.Open();
    ASSERT_TRUE(p.d.RunUntil([&] { return p.d.dialogShown(); }, 3));
    EXPECT_EQ(p.d.dialogBody(), p.d.Loc(LKeys::NOFRIENDS));
}

}  // namespace
}  // namespace varn::testing
