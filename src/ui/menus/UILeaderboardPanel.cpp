/*
 * Shows two leaderboards, global and weekly, as tabs over one window. Each tab has its own board
 * state with rows, the player's own entry, a reset time and a loaded flag; ShowTab draws a loaded
 * board at once and fetches the other kind. OnBoard stores the rows and, if the player is not
 * among them, asks a second time for the player's own entry, shown in a separate row. Disabling
 * the panel drops both boards and raises the opening number, so late answers are ignored and the
 * next opening fetches anew.
 */
#include "src/ui/menus/UILeaderboardPanel.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RecyclingList.h"
#include "sdk/backend/BackendTypes.h"
#include "src/backend/BackendManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/player/PlayerProfile.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "src/ui/framework/UIController.h"
#include "src/util/ExtensionUtils.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UILeaderboardItem);
VARN_REGISTER_BEHAVIOUR(UILeaderboardPanel);

namespace {

std::string Loc(LKeys key) {
    return Game::GetLocTxt(key);
}

template <typename T>
T* ComponentAt(engine::Node* node) {
    return node ? node->GetComponent<T>() : nullptr;
}

// Positions come 0-based from the backend and are shown 1-based.
LeaderboardItem RowOf(const backend::LeaderboardEntry& entry) {
    // The sprite is left unset; ShowPicture chooses it when the row is first filled.
    LeaderboardItem row;
    row.name = entry.displayName;
    row.backendID = entry.accountId;
    row.pictureURL = entry.avatarUrl;
    row.position = static_cast<int>(entry.position + 1);
    row.score = static_cast<int>(entry.value);
    return row;
}

bool IsWebAddress(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// One row

bool UILeaderboardItem::Bind() {
    if (_nameLabel) return true;
    // Rows are copied from an inactive template and may be filled before they wake.
    _loader = FindNode("Picture/Loader");
    _nameLabel = ComponentAt<engine::Label>(FindNode("Name"));
    _standingLabel = ComponentAt<engine::Label>(FindNode("Standing"));
    _scoreLabel = ComponentAt<engine::Label>(FindNode("Score"));
    _profilePic = ComponentAt<engine::Image>(FindNode("Picture/Avatar"));
    // The loader is not part of the condition, so a row without a spinner still counts as
    // complete.
    return _nameLabel && _standingLabel && _scoreLabel && _profilePic;
}

void UILeaderboardItem::UpdateContent(LeaderboardItem& item) {
    // A recycled row can get a new item within the delay; without the cancel the older fill could
    // still run.
    CancelInvoke("Fill");
    // The timer holds a plain pointer into the caller's data, so the item must stay in place until
    // the fill has run or been cancelled.
    LeaderboardItem* row = &item;
    InvokeDelayed("Fill", kFillDelay, [this, row] { Fill(*row); });
}

void UILeaderboardItem::Fill(LeaderboardItem& item) {
    if (!Bind()) return;
    if (item.name.empty()) {
        // Both ends are included. The name is written back into the item, so the row shows the
        // same one after scrolling away and back.
        std::uniform_int_distribution<int> draw(100, 998);
        item.name = "Player_" + std::to_string(draw(ExtensionUtils::Rng()));
    }
    // The empty check matters when the player has no backend id: two empty ids would match and
    // mark a stranger's row as the player's.
    const bool own = !item.backendID.empty() && item.backendID == PlayerProfile::backendID();
    // Underlined text is not drawn by this renderer: the own row is bold and larger instead.
    _nameLabel->SetText(own ? Loc(LKeys::YOU) : item.name);
    // Size and weight are set in both cases, because a recycled row may still have the look of the
    // player's own.
    _nameLabel->SetFontSize(own ? kOwnNameFontSize : kNameFontSize);
    _nameLabel->SetBold(own);
    _standingLabel->SetText(std::to_string(item.position));
    _scoreLabel->SetText(std::to_string(item.score));
    if (engine::Node* mark = FindNode("OwnMark")) mark->SetActive(own);
    ShowPicture(item);
}

void UILeaderboardItem::ShowPicture(LeaderboardItem& item) {
    if (_loader) _loader->SetActive(!item.profileSprite);
    if (item.profileSprite) {
        _profilePic->SetSprite(*item.profileSprite);
        return;
    }
    // Avatars are the skin's pictures, named by their index; a web address names none of them,
    // so such a row gets a random one like a row without any.
    const auto& avatars = GameSkinData::gameSkin().currentGameData().guestAvatars;
    if (avatars.empty()) return;
    std::optional<int> index =
        IsWebAddress(item.pictureURL) ? std::nullopt : BackendManager::ParseInt(item.pictureURL);
    // With ten avatars "7" gives entry 7, while "12", "-1" or a web address leads to a draw. The
    // negative check comes before the cast to an unsigned type.
    if (!index || *index < 0 || static_cast<std::size_t>(*index) >= avatars.size()) {
        // The last avatar is left out of the draw: ten give 0 to 8. A single avatar would give -1,
        // which the maximum lifts to 0, so that one is used.
        const int last = std::max(0, static_cast<int>(avatars.size()) - 2);
        std::uniform_int_distribution<int> draw(0, last);
        index = draw(ExtensionUtils::Rng());
    }
    // Kept in the item, so a random choice stays the same when the row is bound again.
    item.profileSprite = avatars[static_cast<std::size_t>(*index)];
    _profilePic->SetSprite(*item.profileSprite);
    if (_loader) _loader->SetActive(false);
}

// ---------------------------------------------------------------------------------------------
// The window

void UILeaderboardPanel::Deserialize(engine::Fields& fields) {
    engine::Behaviour::Deserialize(fields);
    _selectedStyle = fields.Get("selectedStyle", _selectedStyle);
    _normalStyle = fields.Get("normalStyle", _normalStyle);
}

void UILeaderboardPanel::Awake() {
    _global.list = &Require<engine::RecyclingList>("Panel/GlobalList");
    _weekly.list = &Require<engine::RecyclingList>("Panel/WeeklyList");
    _global.button = &Require<UIButton>("Panel/GlobalTab");
    _weekly.button = &Require<UIButton>("Panel/WeeklyTab");
    _ownRow = &RequireNode("Panel/OwnRow");
    _ownItem = &Require<UILeaderboardItem>("Panel/OwnRow");
    _resetLabel = &Require<engine::Label>("Panel/ResetLabel");
    _buttons.clear();
    _buttons.push_back(_global.button->onButtonPress.Subscribe([this] { ShowGlobalLeaderboard(); }));
    _buttons.push_back(_weekly.button->onButtonPress.Subscribe([this] { ShowWeeklyLeaderboard(); }));
    _buttons.push_back(
        Require<UIButton>("Panel/CloseButton").onButtonPress.Subscribe([this] { CloseWindow(); }));
    for (Tab tab : {Tab::Global, Tab::Weekly}) {
        BoardState& board = Board(tab);
        // The binder captures the board by reference and reads the rows at bind time, so refilling
        // them needs no new binder.
        board.list->SetBinder([&board](engine::Node& row, std::size_t index) {
            if (index >= board.rows.size()) return;
            if (auto* item = row.GetComponent<UILeaderboardItem>()) item->UpdateContent(board.rows[index]);
        });
    }
}

void UILeaderboardPanel::OnEnable() {
    ShowGlobalLeaderboard();
}

void UILeaderboardPanel::OnDisable() {
    // Answers compare this number with the one they captured, so a request from before the closing
    // can't fill a board afterwards.
    ++_opening;
    for (Tab tab : {Tab::Global, Tab::Weekly}) {
        BoardState& board = Board(tab);
        // Pending fills point into the rows about to be dropped.
        if (engine::Node* content = board.list->content())
            for (const auto& row : content->children())
                if (auto* item = row->GetComponent<UILeaderboardItem>()) item->CancelInvoke("Fill");
        // The count goes to zero before the rows are cleared, so the list doesn't claim entries
        // that no longer exist.
        board.list->SetCount(0);
        board.rows.clear();
        board.own.reset();
        board.nextReset.clear();
        // Makes the next opening fetch again instead of showing old standings.
        board.loaded = false;
        board.requests = 0;
    }
    _ownRow->SetActive(false);
}

UIController* UILeaderboardPanel::Controller() const {
    engine::Node* parent = node().parent();
    return parent ? parent->GetComponentInParent<UIController>() : nullptr;
}

void UILeaderboardPanel::CloseWindow() {
    // Closing can also come from the loading screen's cancel or in the middle of a fetch, so the
    // loading screen is taken down here as well.
    DialogBox::HideLoadingScreen();
    if (UIController* controller = Controller()) controller->HideWindow(UIWindows::LeaderboardWindow);
}

void UILeaderboardPanel::HideLists() {
    _global.list->node().SetActive(false);
    _weekly.list->node().SetActive(false);
    _ownRow->SetActive(false);
    _resetLabel->node().SetActive(false);
}

void UILeaderboardPanel::ShowTab(Tab tab) {
    // Set before anything else, because OnBoard draws an arriving board only if its tab is the one
    // shown.
    _shown = tab;
    if (!Game::isConnectedToInternet()) {
        HideLists();
        engine::Handle<UILeaderboardPanel> self(this);
        DialogBox::Show(Loc(LKeys::NONET), Loc(LKeys::CHECKCONNECTION), Loc(LKeys::OK), [self](bool, bool) {
            if (self) self->CloseWindow();
        });
        return;
    }
    const Tab other = tab == Tab::Global ? Tab::Weekly : Tab::Global;
    Board(other).list->node().SetActive(false);
    // A board is fetched once per opening; switching back to a loaded tab sends no request.
    if (Board(tab).loaded) {
        ShowList(tab);
    } else {
        // The tab's list, the own row and the reset label stay hidden until its data is in, so
        // nothing of the other tab shows under the new heading.
        Board(tab).list->node().SetActive(false);
        _ownRow->SetActive(false);
        _resetLabel->node().SetActive(false);
        engine::Handle<UILeaderboardPanel> self(this);
        DialogBox::ShowLoadingScreen(Loc(LKeys::FETCHINGLEADERBOARD), true, [self] {
            if (self) self->CloseWindow();
        });
        Fetch(tab);
    }
    auto selected = UIStyles::Load<UIButtonStyle>(*app(), _selectedStyle);
    auto normal = UIStyles::Load<UIButtonStyle>(*app(), _normalStyle);
    // Both buttons are restyled on every switch, since the tab left behind has to lose its
    // selected look.
    Board(tab).button->SetStyle(selected);
    Board(other).button->SetStyle(normal);
    Board(tab).button->ApplyStyle();
    Board(other).button->ApplyStyle();
}

void UILeaderboardPanel::Fetch(Tab tab) {
    BackendManager* backend = BackendManager::instance();
    if (!backend) return;
    ++Board(tab).requests;
    engine::Handle<UILeaderboardPanel> self(this);
    const int opening = _opening;
    backend->GetTopPlayersLeaderboardPage(
        std::string(Statistic(tab)), kTopCount,
        [self, tab, opening](bool success, const backend::LeaderboardResult& result) {
            UILeaderboardPanel* me = self.get();
            // Drops the answer when the panel is destroyed or was disabled since the request.
            if (!me || me->_opening != opening) return;
            me->OnBoard(tab, success, result.entries, result.nextReset);
        });
}

void UILeaderboardPanel::OnBoard(Tab tab, bool success, const std::vector<backend::LeaderboardEntry>& entries,
                                 const std::string& nextReset) {
    BoardState& board = Board(tab);
    // An empty board is treated as a failure. The loaded flag stays unset, so tapping the tab
    // again sends a new request.
    if (!success || entries.empty()) {
        HideLists();
        DialogBox::HideLoadingScreen();
        DialogBox::Show(Loc(LKeys::ALERT), Loc(LKeys::GETLEADERBOARDFAILED), Loc(LKeys::OK), {});
        return;
    }
    board.rows.clear();
    bool ownInTop = false;
    const std::string me = PlayerProfile::backendID();
    for (const auto& entry : entries) {
        LeaderboardItem row = RowOf(entry);
        // The id must not be empty, or entries without an id would pass for the player's own.
        ownInTop = ownInTop || (!me.empty() && row.backendID == me);
        board.rows.push_back(std::move(row));
    }
    board.nextReset = nextReset;
    board.loaded = true;
    DialogBox::HideLoadingScreen();
    // The player may have changed tabs during the request; the rows are then only stored and are
    // drawn when the tab is chosen.
    if (_shown == tab) ShowList(tab);
    // No second request is needed when the player is already in the list, and none is possible to
    // match without an id.
    if (ownInTop || me.empty()) return;
    // Outside the top 100: the player's own standing comes from the around-player query.
    BackendManager* backend = BackendManager::instance();
    if (!backend) return;
    engine::Handle<UILeaderboardPanel> self(this);
    const int opening = _opening;
    backend->GetLeaderboardAroundCurrentUser(
        std::string(Statistic(tab)), 1,
        [self, tab, opening, me](bool ok, const std::vector<backend::LeaderboardEntry>& around) {
            UILeaderboardPanel* panel = self.get();
            if (!panel || panel->_opening != opening || !ok) return;
            for (const auto& entry : around) {
                // The answer can hold neighbours as well, so only the entry with the player's id
                // is kept.
                if (entry.accountId == me) panel->Board(tab).own = RowOf(entry);
            }
            if (panel->_shown == tab) panel->ShowOwnRow(tab);
        });
}

void UILeaderboardPanel::ShowList(Tab tab) {
    BoardState& board = Board(tab);
    board.list->node().SetActive(true);
    board.list->SetCount(board.rows.size());
    ShowOwnRow(tab);
    UpdateResetLabel();
}

void UILeaderboardPanel::ShowOwnRow(Tab tab) {
    BoardState& board = Board(tab);
    _ownRow->SetActive(board.own.has_value());
    // Filled directly, without the delay used for list rows. Fill stores a made-up name or a
    // chosen picture in the board's own entry, so they last until it is replaced or dropped.
    if (board.own) _ownItem->Fill(*board.own);
}

void UILeaderboardPanel::UpdateResetLabel() {
    const BoardState& board = Board(_shown);
    const std::optional<int64_t> left = SecondsUntil(board.nextReset);
    // Only the weekly board shows the time left, and only when its reset time could be read.
    const bool show = _shown == Tab::Weekly && left.has_value();
    _resetLabel->node().SetActive(show);
    if (show) _resetLabel->SetText(Loc(LKeys::RESETSIN) + " " + TimeLeftText(*left));
}

std::string UILeaderboardPanel::TimeLeftText(int64_t seconds) {
    // Rounds up to whole minutes and shows at least one: 61 seconds give 120/60 = 2, while zero or
    // a time already past gives 1.
    const int64_t minutes = std::max<int64_t>(1, (std::max<int64_t>(0, seconds) + 59) / 60);
    const int64_t days = minutes / (24 * 60);
    // Whole hours first, then what is left after full days: 1500 minutes are 25 hours, which makes
    // 1 day and 1 hour.
    const int64_t hours = minutes / 60 % 24;
    const int64_t mins = minutes % 60;
    auto part = [](int64_t n, LKeys one, LKeys many) {
        return std::to_string(n) + " " + Game::GetLocTxt(n == 1 ? one : many);
    };
    // At most two units are shown and a zero second unit is dropped; with days the minutes are
    // left out. 86399 seconds round up to 1440 minutes and read as 1 day alone.
    if (days > 0)
        return part(days, LKeys::DAY, LKeys::DAYS) +
               (hours > 0 ? " " + part(hours, LKeys::HOUR, LKeys::HOURS) : "");
    if (hours > 0)
        return part(hours, LKeys::HOUR, LKeys::HOURS) +
               (mins > 0 ? " " + part(mins, LKeys::MINUTE, LKeys::MINUTES) : "");
    return part(mins, LKeys::MINUTE, LKeys::MINUTES);
}

std::optional<int64_t> UILeaderboardPanel::SecondsUntil(std::string_view isoUtc) {
    // The date and time up to the seconds take 19 characters. Fractions and a zone mark behind
    // them are cut off, and the time is taken as UTC.
    if (isoUtc.size() < 19) return std::nullopt;
    std::tm tm{};
    int consumed = 0;
    const std::string text(isoUtc.substr(0, 19));
    // %n stores how many characters were read and doesn't count towards the six results. Comparing
    // it with 19 rejects short fields: "2030-1-05T10:00:00Z" yields six numbers but only 18
    // characters.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
        consumed != 19)
        return std::nullopt;
    // std::tm counts years from 1900 and months from zero, so January 2030 becomes 130 and 0.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm reads the fields as UTC; mktime would shift the result by the device's time zone.
    const std::time_t at = timegm(&tm);
    if (at == static_cast<std::time_t>(-1)) return std::nullopt;
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    // Negative once the reset time has passed; TimeLeftText shows that as one minute.
    return static_cast<int64_t>(at) - static_cast<int64_t>(now);
}

}  // namespace varn
