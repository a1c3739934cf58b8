// FortuneWheelManager: the reward wheel of the main menu's DailyRewardWindow. A wheel of sectors,
// each showing a coin amount, spins for four seconds (eased in and out, five whole turns plus
// the way to the drawn sector) and stops on a sector drawn by weight. A free spin comes one
// waiting time after the last (counted on the device, kept in the settings store under
// "LastFreeTurnTimeTicks"); otherwise a spin is paid with a rewarded video (which counts as a
// free spin and restarts the countdown) or with coins. The balance shown is the wheel's own copy,
// counted up or down to each change, with the change itself beside it for 1.5 s.
//
// Sectors, amounts, weights, the cost, the waiting time and the two switches are layout content.
// Sector i (from 0) is under the pointer when the wheel stands at (360 / N) x (i + 1) degrees,
// integer division, as the wheel's art is drawn (scripts/make-wheel-art). The component sits on
// an always-active node beside the window and finds the window's widgets through `window`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"

namespace engine {
class Image;
class Label;
class Node;
}  // namespace engine

namespace varn {

class UIButton;
class UIController;

struct FortuneWheelSector {
    engine::Label* ValueTextObject = nullptr;
    int RewardValue = 0;
    int Probability = 0;
    std::function<void()> RewardCallback;
};

class FortuneWheelManager : public engine::Behaviour {
  public:
    static constexpr const char* LAST_FREE_TURN_TIME_NAME = "LastFreeTurnTimeTicks";
    static constexpr double kSpinSeconds = 4.0;
    static constexpr double kResetSeconds = 2.0;
    static constexpr float kExtraTurns = 1800;

    // --- layout content
    std::vector<FortuneWheelSector> Sectors;
    int TurnCost = 300;
    int TimerMaxHours = 0;
    int TimerMaxMinutes = 0;
    int TimerMaxSeconds = 10;
    bool IsPaidTurnEnabled = true;
    bool IsFreeTurnEnabled = true;

    void Init();
    void TurnWheelButtonClick();
    void TurnWheel(bool isFree);
    void TurnWheelForFree() { TurnWheel(true); }
    void TurnWheelForCoins() { TurnWheel(false); }
    void RewardCoins(int awardCoins);
    void ShowPanel();
    void ClosePanel();
    void ResetTimer();
    bool freeSpinIsReady();
    void ShowTurnButtons();
    void UpdateFreeTurnTimer();
    void SetNextFreeTime();
    void ResetSpin() { _isReady = true; }

    // Whether a rewarded video can pay for a spin (the ads manager's).
    bool rewardVideoReady() const;

    // The draw alone: the sector that a draw r (1 to total - 1) stops on.
    static std::size_t SectorForDraw(const std::vector<int>& probabilities, int r);
    // The angle at which the wheel stands on sector i of n: (360 / n) x (i + 1).
    static int SectorAngle(std::size_t i, std::size_t n);

    bool isStarted() const { return _isStarted; }
    bool isReady() const { return _isReady; }
    bool isFreeTurnAvailable() const { return _isFreeTurnAvailable; }
    float startAngle() const { return _startAngle; }
    float finalAngle() const { return _finalAngle; }
    int currentCoinsAmount() const { return _currentCoinsAmount; }
    std::size_t finalSector() const { return _finalSector; }

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void LateUpdate() override;

  private:
    struct SectorLayout {
        std::string label;
        int value = 0;
        int probability = 0;
        std::string reward;  // "RewardCoins": credit the value; "": nothing
    };
    int64_t NowTicks() const;
    int64_t StoredTicksOrNow() const;
    void StartCountAnimation();
    void HideDeltaLater();
    void SetButton(UIButton& button, bool enabled);
    void OnBackendSetupComplete(bool success);

    std::string _windowPath = "../DailyRewardWindow";
    std::string _uiControllerPath = "..";
    std::vector<SectorLayout> _sectorLayout;

    engine::Node* _circle = nullptr;
    engine::Node* _freeTurnButtonNode = nullptr;
    engine::Node* _paidTurnButtonNode = nullptr;
    UIButton* _freeTurnButton = nullptr;
    UIButton* _paidTurnButton = nullptr;
    engine::Label* _paidTurnText = nullptr;
    engine::Image* _paidTurnButtonChildImage = nullptr;
    std::string _paidTurnVideoSprite = "ui/icon_play.png";
    std::string _paidTurnCoinSprite = "ui/icon_coin.png";
    engine::Label* _currentCoinsText = nullptr;
    engine::Label* _deltaCoinsText = nullptr;
    engine::Node* _nextTurnTimerWrapper = nullptr;
    engine::Label* _nextFreeTurnTimerText = nullptr;
    engine::Node* _fortuneWheelWindow = nullptr;
    UIController* _uiController = nullptr;

    bool _isStarted = false;
    bool _isReady = false;
    bool _isFreeTurnAvailable = false;
    int64_t _nextFreeTurnTime = 0;  // device local ticks
    int _timerRemainingHours = 0;
    int _timerRemainingMinutes = 0;
    int _timerRemainingSeconds = 0;
    float _startAngle = 0;
    float _finalAngle = 0;
    double _currentLerpRotationTime = 0;
    std::size_t _finalSector = 0;
    int _currentCoinsAmount = 1000;
    int _previousCoinsAmount = 1000;
    engine::RoutineHandle _countAnimation;
    std::vector<engine::Subscription> _buttons;
    engine::Subscription _setupComplete;
};

}  // namespace varn
