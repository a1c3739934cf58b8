#include "src/retention/FortuneWheelManager.h"

#include <cmath>
#include <random>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/platform/SettingsStore.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "src/backend/BackendManager.h"
#include "src/match/SoundManager.h"
#include "src/player/Game.h"
#include "src/player/PlayerProfile.h"
#include "src/retention/AdsManager.h"
#include "src/retention/CloudClock.h"
#include "src/retention/DateTimePattern.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "src/ui/framework/UIController.h"
#include "src/util/ExtensionUtils.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(FortuneWheelManager);

namespace {

std::string Loc(LKeys key) {
    return Game::GetLocTxt(key);
}

std::string TwoDigits(int hours, int minutes, int seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, seconds);
    return text;
}

}  // namespace

void FortuneWheelManager::Deserialize(engine::Fields& fields) {
    TurnCost = fields.Get("TurnCost", TurnCost);
    TimerMaxHours = fields.Get("TimerMaxHours", TimerMaxHours);
    TimerMaxMinutes = fields.Get("TimerMaxMinutes", TimerMaxMinutes);
    TimerMaxSeconds = fields.Get("TimerMaxSeconds", TimerMaxSeconds);
    IsPaidTurnEnabled = fields.Get("IsPaidTurnEnabled", IsPaidTurnEnabled);
    IsFreeTurnEnabled = fields.Get("IsFreeTurnEnabled", IsFreeTurnEnabled);
    _windowPath = fields.Get("window", _windowPath);
    _uiControllerPath = fields.Get("uiController", _uiControllerPath);
    _paidTurnVideoSprite = fields.Get("paidTurnVideoSprite", _paidTurnVideoSprite);
    _paidTurnCoinSprite = fields.Get("paidTurnCoinSprite", _paidTurnCoinSprite);
    if (TurnCost < 0) fields.Fail("TurnCost", "must be 0 or more");
    const nlohmann::json* list = fields.Raw("Sectors");
    if (!list || !list->is_array() || list->empty())
        fields.Fail("Sectors",
                    "expected a list of {\"label\", \"RewardValue\", \"Probability\", \"RewardCallback\"}");
    _sectorLayout.clear();
    for (const auto& entry : *list) {
        if (!entry.is_object() || !entry.contains("RewardValue") ||
            !entry["RewardValue"].is_number_integer() || !entry.contains("Probability") ||
            !entry["Probability"].is_number_integer() || entry["Probability"].get<int>() < 0)
            fields.Fail("Sectors", "each sector needs a \"RewardValue\" and a \"Probability\" of 0 or more");
        SectorLayout sector;
        sector.label = entry.value("label", std::string());
        sector.value = entry["RewardValue"].get<int>();
        sector.probability = entry["Probability"].get<int>();
        sector.reward = entry.value("RewardCallback", std::string());
        if (!sector.reward.empty() && sector.reward != "RewardCoins")
            fields.Fail("Sectors", "a sector's \"RewardCallback\" is \"RewardCoins\" or nothing");
        _sectorLayout.push_back(std::move(sector));
    }
}

void FortuneWheelManager::Awake() {
    _uiController = &Require<UIController>(_uiControllerPath);
    _fortuneWheelWindow = &RequireNode(_windowPath);
    const std::string panel = _windowPath + "/Panel/";
    _circle = &RequireNode(panel + "Circle");
    _freeTurnButtonNode = &RequireNode(panel + "FreeTurnButton");
    _paidTurnButtonNode = &RequireNode(panel + "PaidTurnButton");
    _freeTurnButton = &Require<UIButton>(panel + "FreeTurnButton");
    _paidTurnButton = &Require<UIButton>(panel + "PaidTurnButton");
    _paidTurnText = &Require<engine::Label>(panel + "PaidTurnButton/Label");
    _paidTurnButtonChildImage = &Require<engine::Image>(panel + "PaidTurnButton/Icon");
    _currentCoinsText = &Require<engine::Label>(panel + "Balance/CurrentCoinsText");
    _deltaCoinsText = &Require<engine::Label>(panel + "Balance/DeltaCoinsText");
    _nextTurnTimerWrapper = &RequireNode(panel + "NextTurnTimerWrapper");
    _nextFreeTurnTimerText = &Require<engine::Label>(panel + "NextTurnTimerWrapper/NextFreeTurnTimerText");
    Sectors.clear();
    for (const SectorLayout& layout : _sectorLayout) {
        FortuneWheelSector sector;
        sector.ValueTextObject =
            layout.label.empty() ? nullptr : &Require<engine::Label>(panel + layout.label);
        sector.RewardValue = layout.value;
        sector.Probability = layout.probability;
        if (layout.reward == "RewardCoins") {
            const int value = layout.value;
            sector.RewardCallback = [this, value] { RewardCoins(value); };
        }
        Sectors.push_back(std::move(sector));
    }
    _buttons.clear();
    _buttons.push_back(_freeTurnButton->onButtonPress.Subscribe([this] { TurnWheelButtonClick(); }));
    _buttons.push_back(_paidTurnButton->onButtonPress.Subscribe([this] { TurnWheelButtonClick(); }));
    _buttons.push_back(
        Require<UIButton>(panel + "CloseButton").onButtonPress.Subscribe([this] { ClosePanel(); }));
    _deltaCoinsText->node().SetActive(false);
}

void FortuneWheelManager::OnEnable() {
    _setupComplete = BackendManager::onBackendSetupCompleteEvent().Subscribe(
        [this](bool ok) { OnBackendSetupComplete(ok); });
}

void FortuneWheelManager::OnDisable() {
    _setupComplete.Reset();
}

void FortuneWheelManager::OnDestroy() {
    _buttons.clear();
    _setupComplete.Reset();
}

void FortuneWheelManager::OnBackendSetupComplete(bool) {
    Init();
}

int64_t FortuneWheelManager::NowTicks() const {
    return CloudClock::DeviceLocalTicks(*app());
}

int64_t FortuneWheelManager::StoredTicksOrNow() const {
    const std::string stored = app()->settings().GetString(LAST_FREE_TURN_TIME_NAME);
    if (!stored.empty()) {
        char* end = nullptr;
        const long long ticks = std::strtoll(stored.c_str(), &end, 10);
        if (end && *end == '\0' && ticks > 0) return ticks;
        // A damaged value restarts the wait rather than granting spins for ever.
        engine::Log::Warning("wheel: stored free spin time '" + stored + "' is not a number of ticks");
    }
    return NowTicks();
}

void FortuneWheelManager::Init() {
    _isReady = true;
    _currentCoinsAmount = _previousCoinsAmount = PlayerProfile::totalCoins();
    _currentCoinsText->SetText(std::to_string(_currentCoinsAmount));
    for (const auto& sector : Sectors)
        if (sector.ValueTextObject) sector.ValueTextObject->SetText(std::to_string(sector.RewardValue));
    if (IsFreeTurnEnabled) {
        SetNextFreeTime();
        if (!app()->settings().HasKey(LAST_FREE_TURN_TIME_NAME))
            app()->settings().SetString(LAST_FREE_TURN_TIME_NAME, std::to_string(NowTicks()));
    } else {
        _nextTurnTimerWrapper->SetActive(false);
    }
}

void FortuneWheelManager::SetNextFreeTime() {
    _timerRemainingHours = TimerMaxHours;
    _timerRemainingMinutes = TimerMaxMinutes;
    _timerRemainingSeconds = TimerMaxSeconds;
    _nextFreeTurnTime = StoredTicksOrNow() +
                        ((TimerMaxHours * 60LL + TimerMaxMinutes) * 60 + TimerMaxSeconds) * kTicksPerSecond;
    _isFreeTurnAvailable = false;
}

bool FortuneWheelManager::freeSpinIsReady() {
    SetNextFreeTime();
    return NowTicks() >= _nextFreeTurnTime;
}

void FortuneWheelManager::ShowPanel() {
    _isReady = true;
    _uiController->ShowWindow(UIWindows::DailyRewardWindow);
}

void FortuneWheelManager::ClosePanel() {
    _uiController->HideWindow(UIWindows::DailyRewardWindow);
}

void FortuneWheelManager::ResetTimer() {
    app()->settings().DeleteKey(LAST_FREE_TURN_TIME_NAME);
    ShowPanel();
}

bool FortuneWheelManager::rewardVideoReady() const {
    AdsManager* ads = AdsManager::instance();
    return ads && ads->rewardVideoReady();
}

void FortuneWheelManager::TurnWheelButtonClick() {
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::ButtonTap, 1.0f);
    if (_isFreeTurnAvailable) {
        TurnWheel(true);
        return;
    }
    if (!IsPaidTurnEnabled) return;
    engine::Handle<FortuneWheelManager> self(this);
    if (rewardVideoReady()) {
        // A spin won by a video counts as a free one and starts the wait again.
        AdsManager::instance()->ShowRewardVideo([self](bool completed, int) {
            if (completed && self) self->TurnWheel(true);
        });
        return;
    }
    if (_currentCoinsAmount >= TurnCost) {
        TurnWheel(false);
        return;
    }
    DialogBox::Show(Loc(LKeys::ALERT), Loc(LKeys::NOTENOUGHCOINS), Loc(LKeys::OK), [self](bool ok, bool) {
        FortuneWheelManager* me = self.get();
        if (!me || !ok || !me->rewardVideoReady()) return;
        DialogBox::Show(Loc(LKeys::FREECOINS), Loc(LKeys::CHANCETOEARNCOINS), Loc(LKeys::GET),
                        Loc(LKeys::LATER), [self](bool get, bool cancel) {
                            if (!get || cancel || !self || !AdsManager::instance()) return;
                            // The watched video pays its coins, as the main menu's free-coins video does.
                            AdsManager::instance()->ShowRewardVideo([self](bool completed, int amount) {
                                if (completed && amount > 0 && self) self->RewardCoins(amount);
                            });
                        });
    });
}

std::size_t FortuneWheelManager::SectorForDraw(const std::vector<int>& probabilities, int r) {
    int running = 0;
    for (std::size_t i = 0; i < probabilities.size(); ++i) {
        running += probabilities[i];
        if (running >= r) return i;
    }
    return 0;
}

int FortuneWheelManager::SectorAngle(std::size_t i, std::size_t n) {
    return 360 / static_cast<int>(n) * static_cast<int>(i + 1);
}

void FortuneWheelManager::TurnWheel(bool isFree) {
    if (!_isReady || Sectors.empty()) return;
    _currentLerpRotationTime = 0;
    std::vector<int> weights;
    int total = 0;
    for (const auto& sector : Sectors) {
        weights.push_back(sector.Probability);
        total += sector.Probability;
    }
    // 1 to total - 1: the draw never reaches the last unit of weight, as the wheel always drew.
    const int r = total > 1 ? std::uniform_int_distribution<int>(1, total - 1)(ExtensionUtils::Rng()) : 1;
    _finalSector = SectorForDraw(weights, r);
    _finalAngle = static_cast<float>(SectorAngle(_finalSector, Sectors.size())) + kExtraTurns;
    _isStarted = true;
    _isReady = false;
    _previousCoinsAmount = _currentCoinsAmount;
    if (isFree) {
        app()->settings().SetString(LAST_FREE_TURN_TIME_NAME, std::to_string(NowTicks()));
        SetNextFreeTime();
        return;
    }
    _currentCoinsAmount -= TurnCost;
    PlayerProfile::SubtractCoins(TurnCost);
    _deltaCoinsText->SetText("-" + std::to_string(TurnCost));
    _deltaCoinsText->node().SetActive(true);
    HideDeltaLater();
    StartCountAnimation();
}

void FortuneWheelManager::RewardCoins(int awardCoins) {
    _currentCoinsAmount += awardCoins;
    _deltaCoinsText->SetText("+" + std::to_string(awardCoins));
    _deltaCoinsText->node().SetActive(true);
    StartCountAnimation();
    PlayerProfile::AddCoins(awardCoins);
}

void FortuneWheelManager::HideDeltaLater() {
    CancelInvoke("HideDelta");
    InvokeDelayed("HideDelta", 1.5, [this] { _deltaCoinsText->node().SetActive(false); });
}

void FortuneWheelManager::StartCountAnimation() {
    StopRoutine(_countAnimation);
    _countAnimation = StartRoutine([](FortuneWheelManager* me) -> engine::Routine {
        double elapsed = 0;
        while (elapsed < 0.5) {
            const double shown =
                me->_previousCoinsAmount + (me->_currentCoinsAmount - me->_previousCoinsAmount) * 2 * elapsed;
            me->_currentCoinsText->SetText(std::to_string(static_cast<long long>(std::floor(shown))));
            co_await engine::WaitFrame();
            elapsed += me->app()->time().deltaTime();
        }
        me->_previousCoinsAmount = me->_currentCoinsAmount;
        me->_currentCoinsText->SetText(std::to_string(me->_currentCoinsAmount));
    }(this));
}

void FortuneWheelManager::UpdateFreeTurnTimer() {
    if (!_fortuneWheelWindow->activeInHierarchy() || _isFreeTurnAvailable) return;
    const int64_t remaining = _nextFreeTurnTime - NowTicks();
    const int64_t seconds = remaining / kTicksPerSecond;  // cut towards zero
    const int hours = static_cast<int>(seconds / 3600 % 24);
    const int minutes = static_cast<int>(seconds / 60 % 60);
    const int secs = static_cast<int>(seconds % 60);
    if (hours > 0 || minutes > 0 || secs > 0) {
        _nextFreeTurnTimerText->SetText(TwoDigits(hours, minutes, secs));
        return;
    }
    _nextFreeTurnTimerText->SetText(Loc(LKeys::READY));
    _isFreeTurnAvailable = true;
}

void FortuneWheelManager::SetButton(UIButton& button, bool enabled) {
    const ButtonState state = enabled ? ButtonState::Enabled : ButtonState::Disabled;
    if (button.state() != state) button.ChangeButtonState(state);
}

void FortuneWheelManager::ShowTurnButtons() {
    if (_isFreeTurnAvailable) {
        _freeTurnButtonNode->SetActive(true);
        _paidTurnButtonNode->SetActive(false);
        SetButton(*_freeTurnButton, true);
        return;
    }
    if (IsPaidTurnEnabled) {
        _paidTurnButtonNode->SetActive(true);
        _freeTurnButtonNode->SetActive(false);
        const bool video = rewardVideoReady();
        _paidTurnText->SetText(video ? Loc(LKeys::VIDEO) : std::to_string(TurnCost));
        _paidTurnButtonChildImage->SetSprite(video ? _paidTurnVideoSprite : _paidTurnCoinSprite);
        SetButton(*_paidTurnButton, !_isStarted && _currentCoinsAmount >= TurnCost);
        return;
    }
    _freeTurnButtonNode->SetActive(true);
    _paidTurnButtonNode->SetActive(false);
    SetButton(*_freeTurnButton, false);
}

void FortuneWheelManager::LateUpdate() {
    ShowTurnButtons();
    if (IsFreeTurnEnabled) UpdateFreeTurnTimer();
    if (!_isStarted) return;
    _currentLerpRotationTime += app()->time().deltaTime();
    if (_currentLerpRotationTime > kSpinSeconds) {
        _currentLerpRotationTime = kSpinSeconds;
        InvokeDelayed("ResetSpin", kResetSeconds, [this] { ResetSpin(); });
        _isStarted = false;
        _startAngle = std::fmod(_finalAngle, 360.0f);
        _circle->rect().rotation.z = _finalAngle;
        if (Sectors[_finalSector].RewardCallback) Sectors[_finalSector].RewardCallback();
        HideDeltaLater();
        return;
    }
    const double p = _currentLerpRotationTime / kSpinSeconds;
    const double s = p * p * p * (6 * p * p - 15 * p + 10);
    _circle->rect().rotation.z = static_cast<float>(_startAngle + (_finalAngle - _startAngle) * s);
}

}  // namespace varn
