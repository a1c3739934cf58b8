/*
 * Shows the reward cycle in its window and turns button presses into claims. Awake finds the
 * window's parts; Init, which needs them, subscribes to the rules' events and starts their clock;
 * OnInitialize then builds the tiles and may open the window. From there Update counts down to the
 * next reward. Claims go to DailyRewards and come back through OnClaimPrize or OnClaimRefused.
 * UpdateTiles reruns the rules and copies the result to the tiles, the buttons and readyToClaim,
 * so the other methods call it after a change to the claim state.
 */
#include "src/retention/DailyRewardsInterface.h"

#include <algorithm>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/LayoutError.h"
#include "engine/ui/Label.h"
#include "src/backend/BackendDateTime.h"
#include "src/backend/BackendManager.h"
#include "src/match/SoundManager.h"
#include "src/player/Game.h"
#include "src/player/PlayerProfile.h"
#include "src/retention/AdsManager.h"
#include "src/retention/DailyRewardUI.h"
#include "src/retention/DailyRewards.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "src/ui/framework/UIController.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(DailyRewardsInterface);

namespace {

constexpr float kTileWidth = 96;
constexpr float kTileHeight = 124;
constexpr float kTileGap = 12;
constexpr std::size_t kTilesPerRow = 4;

std::string Loc(LKeys key) {
    return Game::GetLocTxt(key);
}

}  // namespace

void DailyRewardsInterface::Deserialize(engine::Fields& fields) {
    isDebug = fields.Get("isDebug", isDebug);
    _windowPath = fields.Get("window", _windowPath);
    _uiControllerPath = fields.Get("uiController", _uiControllerPath);
}

// The subscription is kept in _buttons because its lambda captures this object; OnDestroy clears
// the list.
void DailyRewardsInterface::Bind(UIButton& button, void (DailyRewardsInterface::*handler)()) {
    _buttons.push_back(button.onButtonPress.Subscribe([this, handler] { (this->*handler)(); }));
}

void DailyRewardsInterface::Awake() {
    _rules = &Require<DailyRewards>("");
    _controller = &Require<UIController>(_uiControllerPath);
    _window = &RequireNode(_windowPath);
    const std::string panel = _windowPath + "/Panel/";
    _tileTemplate = &RequireNode(panel + "TileTemplate");
    _tileParent = &RequireNode(panel + "Tiles");
    _claimButton = &Require<UIButton>(panel + "ClaimButton");
    _doubleButton = &Require<UIButton>(panel + "DoubleButton");
    _doubleNote = &Require<engine::Label>(panel + "DoubleNote");
    _dueText = &Require<engine::Label>(panel + "DueText");
    _rewardPanel = &RequireNode(panel + "RewardPanel");
    _rewardText = &Require<engine::Label>(panel + "RewardPanel/Text");
    _debugControls = &RequireNode(panel + "Debug");
    _buttons.clear();
    Bind(*_claimButton, &DailyRewardsInterface::OnClaim);
    Bind(*_doubleButton, &DailyRewardsInterface::OnDoubleClaim);
    Bind(Require<UIButton>(panel + "RewardPanel/OkButton"), &DailyRewardsInterface::OnRewardPanelClosed);
    Bind(Require<UIButton>(panel + "CloseButton"), &DailyRewardsInterface::CloseWindow);
    // The debug buttons move the stored offset, and UpdateTiles then runs the rules again with it,
    // since SetDebugTimeHours does not.
    _buttons.push_back(Require<UIButton>(panel + "Debug/NextDay").onButtonPress.Subscribe([this] {
        _rules->SetDebugTimeHours(_rules->debugTimeHours + 24);
        UpdateTiles();
    }));
    _buttons.push_back(Require<UIButton>(panel + "Debug/NextHour").onButtonPress.Subscribe([this] {
        _rules->SetDebugTimeHours(_rules->debugTimeHours + 1);
        UpdateTiles();
    }));
    _buttons.push_back(Require<UIButton>(panel + "Debug/Reset").onButtonPress.Subscribe([this] {
        _rules->ResetClaimState();
        readyToClaim = false;
    }));
    _tileTemplate->SetActive(false);
    _rewardPanel->SetActive(false);
}

void DailyRewardsInterface::OnDestroy() {
    _listeners.clear();
    _buttons.clear();
}

void DailyRewardsInterface::Init(bool openAnyway) {
    _openAnyway = openAnyway;
    // Init can run again for a later opening. Without this clear, each accepted claim would reach
    // OnClaimPrize twice and add its coins twice.
    _listeners.clear();
    _listeners.push_back(
        _rules->onClaimPrize.Subscribe([this](int day, bool doubled) { OnClaimPrize(day, doubled); }));
    _listeners.push_back(_rules->onClaimRefused.Subscribe([this](const Error& e) { OnClaimRefused(e); }));
    // A video can finish loading while the window is already showing. The double button is
    // refreshed then, unless nothing can be claimed or the reward panel is up.
    _listeners.push_back(AdsManager::onRewardAdLoadedEvent().Subscribe([this](bool) {
        if (readyToClaim && _window->activeSelf() && !_rewardPanel->activeSelf()) ShowDoubleButton();
    }));
    _listeners.push_back(_rules->onInitialize.Subscribe(
        [this](bool error, const std::string& message) { OnInitialize(error, message); }));
    _doubleButton->node().SetActive(false);
    _doubleNote->node().SetActive(false);
    _debugControls->SetActive(isDebug);
    // Comes after the subscriptions: with the device clock the routine has nothing to wait for, so
    // onInitialize could be raised before anyone listened.
    _rules->InitializeTimer();
}

void DailyRewardsInterface::BuildTiles() {
    const std::size_t days = _rules->rewards.size();
    // Tiles are reused while their number fits and none has been destroyed. Setup still runs on
    // them, because the title data may have changed the rewards; their state is left to
    // UpdateTiles.
    if (_tiles.size() == days &&
        std::all_of(_tiles.begin(), _tiles.end(), [](const auto& t) { return t.get(); })) {
        for (std::size_t i = 0; i < days; ++i)
            _tiles[i]->Setup(static_cast<int>(i) + 1, _rules->GetReward(int(i) + 1));
        return;
    }
    for (auto& tile : _tiles)
        if (tile) tile->node().Destroy();
    _tiles.clear();
    // Rounds up, so 7 days make (7 + 3) / 4 = 2 rows.
    const std::size_t rows = (days + kTilesPerRow - 1) / kTilesPerRow;
    for (std::size_t i = 0; i < days; ++i) {
        engine::Node& copy = engine::Instantiate(*_tileTemplate, *_tileParent);
        copy.SetName("Day" + std::to_string(i + 1));
        const std::size_t row = i / kTilesPerRow;
        // The last row may be shorter and is centred by its own width. With 7 days, row 0 holds 4
        // tiles and is 4 * 96 + 3 * 12 = 420 wide, so day 1 is at x = -210 + 48 = -162. Row 1
        // holds 3 and is 312 wide, so day 5 is at x = -108. The rows lie at y = 68 and y = -68,
        // centred on the parent.
        const std::size_t inRow = std::min(kTilesPerRow, days - row * kTilesPerRow);
        const float rowWidth = inRow * kTileWidth + (inRow - 1) * kTileGap;
        const float x = -rowWidth / 2 + kTileWidth / 2 + (i % kTilesPerRow) * (kTileWidth + kTileGap);
        const float y = ((rows - 1) / 2.0f - row) * (kTileHeight + kTileGap);
        copy.rect().anchoredPosition = {x, y};
        // The template was switched off in Awake, so its copy has to be switched on.
        copy.SetActive(true);
        DailyRewardUI* tile = copy.GetComponent<DailyRewardUI>();
        if (!tile) throw engine::LayoutError("the daily reward tile template has no DailyRewardUI");
        tile->Setup(static_cast<int>(i) + 1, _rules->GetReward(static_cast<int>(i) + 1));
        _tiles.emplace_back(tile);
    }
}

void DailyRewardsInterface::OnInitialize(bool error, const std::string& message) {
    if (error) {
        engine::Log::Warning("daily rewards: no clock: " + message);
        // Asked for by the player: say why nothing opens. The check at start stays silent.
        if (_openAnyway) ShowErrorDialog(LKeys::CHECKCONNECTION);
        return;
    }
    // Tiles have to exist before UpdateTiles can mark them, and UpdateTiles has to run before
    // availableReward is tested below.
    BuildTiles();
    UpdateTiles();
    if (_rules->keepOpen || _rules->availableReward > 0 || _openAnyway) {
        ShowDoubleButton();
        OpenWindow();
    }
    UpdateDueText();
    // Set even when the window stays closed, so the countdown runs if it is opened later; until
    // now Update must not ask for a time difference, as the clock may be unknown.
    _counting = true;
}

void DailyRewardsInterface::OpenWindow() {
    if (_window->activeSelf()) return;
    // A window asked for during another transition would be dropped: wait for it to end.
    engine::Handle<DailyRewardsInterface> self(this);
    // The handle is passed as a parameter and not captured: parameters are copied into the
    // coroutine's frame, while captures would die with the temporary lambda as soon as this
    // statement ends. It is tested after the wait because this object may be gone by then.
    StartRoutine([](engine::Handle<DailyRewardsInterface> me) -> engine::Routine {
        co_await engine::WaitUntil([] { return !Game::globals().tweeningUI && !DialogBox::showingDialog(); });
        if (me) me->_controller->ShowWindow(UIWindows::DailyRewardsWindow);
    }(self));
}

void DailyRewardsInterface::CloseWindow() {
    _controller->HideWindow(UIWindows::DailyRewardsWindow);
}

// With lastReward 3 and availableReward 4, days 1 to 3 are claimed, 4 is available and 5 onwards
// are not yet due. The available day is tested first, so it wins even if it is not above
// lastReward. An availableReward of 0 matches no tile, as days start at 1.
void DailyRewardsInterface::UpdateTiles() {
    _rules->CheckRewards();
    bool available = false;
    for (auto& tile : _tiles) {
        if (!tile) continue;
        using State = DailyRewardUI::DailyRewardState;
        if (tile->day == _rules->availableReward) {
            tile->state = State::UNCLAIMED_AVAILABLE;
            available = true;
        } else if (tile->day > _rules->lastReward) {
            tile->state = State::UNCLAIMED_UNAVAILABLE;
        } else {
            tile->state = State::CLAIMED;
        }
        tile->Refresh();
    }
    _claimButton->node().SetActive(available);
    // While an answer is awaited the day still counts as available, so the button stays visible
    // but cannot be pressed again.
    _claimButton->ChangeButtonState(_rules->claimPending() ? ButtonState::Disabled : ButtonState::Enabled);
    if (available) _dueText->SetText(Loc(LKeys::CANCLAIM));
    if (!available) {
        _doubleButton->node().SetActive(false);
        _doubleNote->node().SetActive(false);
    }
    readyToClaim = available;
}

// Does nothing while a reward is ready, which leaves the "can claim" text in place.
void DailyRewardsInterface::UpdateDueText() {
    if (readyToClaim) return;
    const int64_t left = _rules->GetTimeDifference();
    if (left <= 0) {
        readyToClaim = true;
        // The rules have the last word when the countdown ends: UpdateTiles sets readyToClaim from
        // them, and the double button appears only if a tile is really available.
        UpdateTiles();
        if (readyToClaim) ShowDoubleButton();
        return;
    }
    _dueText->SetText(Loc(LKeys::COMEBACKIN) + " " + DailyRewards::FormatDuration(left) + " " +
                      Loc(LKeys::FORNXTREWARD));
}

void DailyRewardsInterface::Update() {
    if (_counting && _window->activeInHierarchy()) UpdateDueText();
}

// When a day is claimable but no video is ready, the button stays visible in its disabled state
// and the note says why.
void DailyRewardsInterface::ShowDoubleButton() {
    const bool claimable = _rules->availableReward > 0;
    _doubleButton->node().SetActive(claimable);
    _doubleButton->ChangeButtonState(rewardVideoReady() ? ButtonState::Enabled : ButtonState::Disabled);
    _doubleNote->node().SetActive(claimable && !rewardVideoReady());
    _doubleNote->SetText(Loc(LKeys::NOADSTOSHOW));
}

bool DailyRewardsInterface::rewardVideoReady() const {
    AdsManager* ads = AdsManager::instance();
    return ads && ads->rewardVideoReady();
}

// DailyRewards::Claim gives up silently in these same cases, so they are tested here first to show
// the player a reason.
bool DailyRewardsInterface::CheckCanClaim() {
    BackendManager* backend = BackendManager::instance();
    if (!backend || !backend->loggedInToCurrentSession()) {
        ShowErrorDialog(LKeys::NOTLOGGEDINMESSAGE);
        return false;
    }
    if (!Game::isConnectedToInternet()) {
        ShowErrorDialog(LKeys::CHECKCONNECTION);
        return false;
    }
    return true;
}

void DailyRewardsInterface::OnClaim() {
    if (!CheckCanClaim()) return;
    _rules->ClaimPrize();
    readyToClaim = false;
    // Run after the claim is sent, so that the claim button picks up the pending state.
    UpdateTiles();
}

void DailyRewardsInterface::OnDoubleClaim() {
    if (!CheckCanClaim()) return;
    AdsManager* ads = AdsManager::instance();
    // Asked again on the press, because the video may have gone since the button was drawn.
    if (!ads || !rewardVideoReady()) {
        DialogBox::ShowToastMessage(Loc(LKeys::NOADSTOSHOW));
        return;
    }
    // A video that did not run to its end still gives the day's reward, once.
    engine::Handle<DailyRewardsInterface> self(this);
    // The claim is sent only from this callback, once the video is over, and this object may no
    // longer exist by then.
    ads->ShowRewardVideo([self](bool completed, int) {
        if (!self) return;
        if (completed)
            self->_rules->ClaimDoublePrize();
        else
            self->_rules->ClaimPrize();
        self->UpdateTiles();
    });
    readyToClaim = false;
    _doubleButton->node().SetActive(false);
    _doubleNote->node().SetActive(false);
}

// Runs only for a claim the backend accepted, so coins are added here and not on the press. A day
// worth 50 gives 100 when doubled; a day worth 0 adds nothing and shows the text without a number.
void DailyRewardsInterface::OnClaimPrize(int day, bool doubled) {
    InvokeDelayed("CashRegister", 0.2, [] {
        if (SoundManager* sound = SoundManager::instance())
            sound->PlayOneShot(AudioClips::CashRegister, 1.0f);
    });
    _rewardPanel->SetActive(true);
    const int coins = _rules->GetReward(day).reward * (doubled ? 2 : 1);
    if (coins > 0) {
        _rewardText->SetText(Loc(LKeys::YOUGOT) + " " + std::to_string(coins) + " " + Loc(LKeys::COINS) +
                             "!");
        PlayerProfile::AddCoins(coins);
    } else {
        _rewardText->SetText(Loc(LKeys::YOUGOT) + " " + Loc(LKeys::COINS) + "!");
    }
    _doubleButton->node().SetActive(false);
    _doubleNote->node().SetActive(false);
    // The order matters: UpdateTiles sets readyToClaim, and UpdateDueText writes the new countdown
    // only when that is false.
    UpdateTiles();
    UpdateDueText();
}

void DailyRewardsInterface::OnClaimRefused(const Error& error) {
    UpdateTiles();
    if (error.code == 1023) {
        // Gets UpdateDueText past its early return, so that it writes the countdown which the
        // dialog then shows as its text.
        readyToClaim = false;
        UpdateDueText();
        DialogBox::Show(Loc(LKeys::ALERT), _dueText->text(), Loc(LKeys::OK), [](bool, bool) {});
        return;
    }
    ShowErrorDialog(error.code == 1003   ? LKeys::NOTLOGGEDINMESSAGE
                    : error.code == 1123 ? LKeys::CHECKCONNECTION
                                         : LKeys::SOMETHINGWENTWRONG);
}

void DailyRewardsInterface::OnRewardPanelClosed() {
    _rewardPanel->SetActive(false);
    if (_rules->keepOpen) {
        ShowDoubleButton();
        return;
    }
    // With the listeners gone and the countdown stopped, the window reacts to no further rule
    // events until Init runs again. The button subscriptions stay.
    _listeners.clear();
    _counting = false;
    CloseWindow();
}

void DailyRewardsInterface::ShowErrorDialog(LKeys body) {
    engine::Handle<DailyRewardsInterface> self(this);
    DialogBox::Show(Loc(LKeys::ALERT), Loc(body), Loc(LKeys::OK), [self](bool, bool) {
        // OpenWindow returns at once if the window is still showing; otherwise it waits until no
        // dialog is up.
        if (self) self->OpenWindow();
    });
}

}  // namespace varn
