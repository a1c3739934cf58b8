// DailyRewardsInterface: the daily rewards window of the main menu: one tile per day of the
// cycle, the claim button, the double-reward button (a rewarded video doubles the claim; while
// no video is ready it shows as unavailable), the reward panel, the text that counts down to
// the next reward and, with `isDebug`, the debug controls (a day on, an hour on, reset), which
// move this device's view of the time only.
//
// The component sits on an always-active node beside the window (a switched-off window's own
// components would not run), with the DailyRewards rules on the same node, and finds the
// window's widgets through `window`. Claims go to the backend first: the coins are added and the
// reward panel shown only when the backend accepted the claim; a refusal is shown in a dialog.
#pragma once

#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "src/player/LKeys.h"

namespace engine {
class Label;
class Node;
}  // namespace engine

namespace varn {

class DailyRewards;
class DailyRewardUI;
class UIButton;
class UIController;
struct Error;

class DailyRewardsInterface : public engine::Behaviour {
  public:
    bool isDebug = false;
    bool readyToClaim = false;

    // Starts the clock and the check; the window opens when a reward can be claimed (or the
    // cycle keeps it open). With `openAnyway` (the player asked for it) it opens in any case.
    void Init(bool openAnyway = false);
    void CloseWindow();

    // Whether a rewarded video can double a claim now (the ads manager's).
    bool rewardVideoReady() const;

    DailyRewards& rules() const { return *_rules; }
    const std::vector<engine::Handle<DailyRewardUI>>& tiles() const { return _tiles; }

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

  private:
    void OnInitialize(bool error, const std::string& message);
    void OnClaimPrize(int day, bool doubled);
    void OnClaimRefused(const Error& error);
    void BuildTiles();
    void UpdateTiles();
    void UpdateDueText();
    void ShowDoubleButton();
    void OpenWindow();
    void OnClaim();
    void OnDoubleClaim();
    void OnRewardPanelClosed();
    void ShowErrorDialog(LKeys body);
    bool CheckCanClaim();
    void Bind(UIButton& button, void (DailyRewardsInterface::*handler)());

    std::string _windowPath = "../DailyRewardsWindow";
    std::string _uiControllerPath = "..";
    DailyRewards* _rules = nullptr;
    UIController* _controller = nullptr;
    engine::Node* _window = nullptr;
    engine::Node* _tileTemplate = nullptr;
    engine::Node* _tileParent = nullptr;
    UIButton* _claimButton = nullptr;
    UIButton* _doubleButton = nullptr;
    engine::Label* _doubleNote = nullptr;
    engine::Label* _dueText = nullptr;
    engine::Node* _rewardPanel = nullptr;
    engine::Label* _rewardText = nullptr;
    engine::Node* _debugControls = nullptr;
    std::vector<engine::Handle<DailyRewardUI>> _tiles;
    std::vector<engine::Subscription> _buttons;
    std::vector<engine::Subscription> _listeners;
    bool _counting = false;
    bool _openAnyway = false;
};

}  // namespace varn
