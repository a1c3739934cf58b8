/*
 * Fetches the friend list in two stages and shows the result in a recycling list. After a short
 * delay one request brings the friends, then one request per friend asks for the push id; a
 * counter of answers tells when the last one is in and Finish may run. A generation number, raised
 * on enable and on disable, ties the answers to the opening that asked for them. Cells are bound
 * through StartScrollView, which runs again after each change of the vector.
 */
#include "src/ui/menus/UIFriendsPanel.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/LayoutError.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/ui/RecyclingList.h"
#include "src/backend/BackendManager.h"
#include "src/net/services/PushNotificationManager.h"
#include "src/player/Game.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIController.h"
#include "src/ui/menus/UIFriendItem.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIFriendsPanel);

bool UIFriendsPanel::InMatch() {
    return Game::uiScreen() == UIScreens::GameplayScreen;
}

void UIFriendsPanel::Deserialize(engine::Fields& fields) {
    _listPath = fields.Get("list", _listPath);
    _placeholderPath = fields.Get("noFriendsFound", _placeholderPath);
}

void UIFriendsPanel::Awake() {
    friendsPanelScrollView = RequireNode(_listPath).GetComponent<engine::RecyclingList>();
    if (!friendsPanelScrollView)
        throw engine::LayoutError(node().Path() + "/" + _listPath +
                                  ": the friends panel's list has no RecyclingList");
    // An empty path means no placeholder; later code then falls back to the error window.
    if (!_placeholderPath.empty()) NoFriendsFound = &RequireNode(_placeholderPath);
}

void UIFriendsPanel::OnEnable() {
    ++_generation;
    friends.clear();
    // Run with the vector just cleared, so rows of the previous opening don't stay visible during
    // the fetch.
    StartScrollView();
    if (NoFriendsFound) NoFriendsFound->SetActive(false);
    InvokeDelayed("FetchFriends", kOpenDelay, [this] { FetchFriends(); });
}

void UIFriendsPanel::OnDisable() {
    // Stops a fetch that hasn't begun. Raising the generation below takes care of requests already
    // on their way.
    CancelInvoke("FetchFriends");
    ++_generation;
}

void UIFriendsPanel::CloseFriendsWindow() {
    if (auto* controller = node().GetComponentInParent<UIController>())
        controller->HideWindow(UIWindows::FriendsWindow);
}

void UIFriendsPanel::FetchFriends() {
    engine::Handle<UIFriendsPanel> self(this);
    // Cancelling the loading screen closes the window, which is the player's way out when no
    // answer comes.
    DialogBox::ShowLoadingScreen(Game::GetLocTxt(LKeys::FETCHINGFRIENDS), true, [self] {
        if (UIFriendsPanel* me = self.get()) me->CloseFriendsWindow();
    });
    BackendManager* backend = BackendManager::instance();
    // Offline or not logged in: no request goes and the loading screen waits for a cancel.
    if (!backend) return;
    // Captured by value: if the window is closed and opened again before the answer, the numbers
    // differ and the old answer is dropped.
    const int generation = _generation;
    backend->GetFriendsList([self, generation](bool success, const std::vector<backend::FriendInfo>& list) {
        UIFriendsPanel* me = self.get();
        if (!me || me->_generation != generation) return;
        if (!success || list.empty()) {
            me->OnFriends(success, 0);
            return;
        }
        // Both counters are set before the requests go out, because every answer compares them.
        me->friendsCount = list.size();
        me->fetchedFriends = 0;
        BackendManager* manager = BackendManager::instance();
        for (const backend::FriendInfo& record : list) {
            // The friend's record travels with the request, so the answer can build the entry
            // without looking into the list, whose reference belongs to the outer callback.
            manager->GetPlayerTitleData(
                record.accountId, record, PushNotificationManager::kPushIDKey,
                [self, generation](bool found, const std::string& pushID,
                                   const std::optional<backend::FriendInfo>& friendRecord) {
                    UIFriendsPanel* panel = self.get();
                    if (!panel || panel->_generation != generation) return;
                    // Counted for failed answers and missing push ids too, or the total would not
                    // be reached. With three friends, one of them without an id, the third answer
                    // calls Finish with two entries.
                    ++panel->fetchedFriends;
                    // A friend without a push id cannot be invited: left out.
                    if (found && !pushID.empty() && friendRecord)
                        panel->friends.emplace_back(friendRecord->displayName, friendRecord->accountId,
                                                    friendRecord->avatarUrl, false, pushID);
                    if (panel->fetchedFriends == panel->friendsCount) panel->Finish();
                });
        }
    });
}

void UIFriendsPanel::OnFriends(bool success, std::size_t) {
    // With a placeholder a failed request and an empty list look the same; without one the error
    // text tells them apart.
    if (NoFriendsFound) {
        DialogBox::HideLoadingScreen();
        NoFriendsFound->SetActive(true);
        return;
    }
    ShowErrorWindow(success ? LKeys::NOFRIENDS : LKeys::GETFRIENDLISTFAILED);
}

void UIFriendsPanel::Finish() {
    DialogBox::HideLoadingScreen();
    // Entries are in the order the answers arrived. An empty vector here means that friends exist
    // but none gave a usable push id.
    if (!friends.empty()) {
        StartScrollView();
        return;
    }
    if (NoFriendsFound) {
        NoFriendsFound->SetActive(true);
        return;
    }
    ShowErrorWindow(LKeys::NOFRIENDS);
}

void UIFriendsPanel::StartScrollView() {
    engine::Handle<UIFriendsPanel> self(this);
    // The binder can outlive the panel and the list can ask for an index that is gone, so both are
    // checked before a cell is filled.
    friendsPanelScrollView->SetBinder([self](engine::Node& cell, std::size_t index) {
        UIFriendsPanel* me = self.get();
        auto* view = cell.GetComponent<UIFriendItem>();
        if (me && view && index < me->friends.size()) view->UpdateContent(*me, index);
    });
    friendsPanelScrollView->SetCount(friends.size());
    friendsPanelScrollView->Refresh();
}

void UIFriendsPanel::RemoveFriend(std::size_t index) {
    if (index >= friends.size()) return;
    friends.erase(friends.begin() + static_cast<std::ptrdiff_t>(index));
    if (friends.empty()) {
        // Empties the list view before the message, so the removed friend's row is not left behind
        // it.
        StartScrollView();
        ShowErrorWindow(LKeys::NOFRIENDS);
        return;
    }
    // Rebinds the list because cells remember indexes: after entry 2 is removed, the friend at 3
    // is at 2.
    StartScrollView();
}

void UIFriendsPanel::ShowErrorWindow(LKeys text) {
    // The loading screen is taken down first, so that it doesn't stay up together with the
    // message.
    DialogBox::HideLoadingScreen();
    engine::Handle<UIFriendsPanel> self(this);
    DialogBox::Show(Game::GetLocTxt(LKeys::ALERT), Game::GetLocTxt(text), Game::GetLocTxt(LKeys::OK),
                    [self](bool, bool) {
                        if (UIFriendsPanel* me = self.get()) me->CloseFriendsWindow();
                    });
}

}  // namespace varn
