// FortuneWheelManager: the reward wheel of the main menu's DailyRewardWindow. A wheel of sectors,
// each showing a coin amount, spins for four seconds (eased in and out, five whole turns plus
// the way to the drawn sector) and stops on a sector drawn by weight. A free spin comes one
// waiting time after the last (counted on the device, kept in the settings store under
// "LastFreeTurnTimeTicks"); otherwise a spin is paid with a rewarded video (which counts as a
// free spin and restarts the countdown) or with coins. The balance shown is the wheel's own copy,
// counted up or down to each change, with the change itself beside it for 1.5 s.
//
// The sectors (amounts and weights) are the title data "rewardwheel", read at each Init, so an
// operator changes them for the next login; the wheel draws whatever sectors it is given (2 to
// 12, coloured wedges with their amounts over the rim of scripts/make-wheel-art). When the title
// data is missing (offline, before a login) or malformed (logged, with what is wrong), the
// layout's `fallbackSectors` are drawn instead. The cost, the waiting time and the two switches
// are layout content. Sector i (from 0) is under the pointer when the wheel stands at
// (360 / N) x (i + 1) degrees, integer division. The component sits on an always-active node
// beside the window and finds the window's widgets through `window`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/Result.h"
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

// One sector as the title data (or the layout's fallback) gives it.
struct WheelSectorData {
    int RewardValue = 0;
    int Probability = 0;
    bool operator==(const WheelSectorData&) const = default;
};

class FortuneWheelManager : public engine::Behaviour {
  public:
    static constexpr const char* LAST_FREE_TURN_TIME_NAME = "LastFreeTurnTimeTicks";
    static constexpr const char* kTitleDataKey = "rewardwheel";
    static constexpr std::size_t kMinSectors = 2;
    static constexpr std::size_t kMaxSectors = 12;
    static constexpr int kMaxRewardValue = 1'000'000;
    static constexpr int kMaxProbability = 1'000'000;
    static constexpr double kSpinSeconds = 4.0;
    static constexpr double kResetSeconds = 2.0;
    static constexpr float kExtraTurns = 1800;

    // The sectors drawn on the wheel now (title data or the fallback).
    std::vector<FortuneWheelSector> Sectors;
    // --- layout content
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

    // A list of {"RewardValue", "Probability"} objects: 2 to 12 sectors, amounts and weights
    // whole numbers from 0 to a million, weights not all 0. The error says what is wrong.
    static Result<std::vector<WheelSectorData>> ParseSectors(const nlohmann::json& list);
    // The title data's text: {"sectors": [...]}.
    static Result<std::vector<WheelSectorData>> SectorsFromTitleData(const std::string& text);
    // Whether the sectors drawn now came from the title data (else the layout's fallback).
    bool sectorsFromTitleData() const { return _fromTitleData; }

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
    int64_t NowTicks() const;
    int64_t StoredTicksOrNow() const;
    void StartCountAnimation();
    void HideDeltaLater();
    void SetButton(UIButton& button, bool enabled);
    void OnBackendSetupComplete(bool success);
    // The title data's sectors, or the fallback (saying why when the title data is unusable).
    std::vector<WheelSectorData> ChooseSectors();
    // Replaces the drawn wedges, labels and the sectors' actions by those of `data`.
    void BuildSectors(const std::vector<WheelSectorData>& data);

    std::string _windowPath = "../DailyRewardWindow";
    std::string _uiControllerPath = "..";
    std::vector<WheelSectorData> _fallbackSectors;
    std::vector<WheelSectorData> _sectorData;  // what Sectors was built from
    bool _fromTitleData = false;
    std::string _lastTitleProblem;  // logged once per distinct problem
    engine::Node* _sectorsNode = nullptr;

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
