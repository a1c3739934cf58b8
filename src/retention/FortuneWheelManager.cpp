/*
 * Runs a wheel of weighted coin prizes with a timed free spin, spins won by a video and spins paid
 * in coins. Awake finds the widgets and draws the built-in sectors; when the backend setup ends,
 * Init picks the sectors, reads the balance and sets the wait. A press leads to TurnWheel, which
 * draws the winner at once; LateUpdate then only plays the turn towards it and pays the prize on
 * landing. _isReady gates a new spin, _isStarted marks a running one, and the start of the wait is
 * kept in the settings so that it outlives the session.
 */
#include "src/retention/FortuneWheelManager.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <random>

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/platform/SettingsStore.h"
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
    // TurnWheel subtracts the cost, so a negative one would hand out coins.
    if (TurnCost < 0) fields.Fail("TurnCost", "must be 0 or more");
    const nlohmann::json* list = fields.Raw("fallbackSectors");
    if (!list) fields.Fail("fallbackSectors", "is required (drawn while the title data has no sectors)");
    // The built-in list passes the same checks as the title data, so BuildSectors can rely on the
    // same limits for both.
    auto parsed = ParseSectors(*list);
    if (!parsed) fields.Fail("fallbackSectors", parsed.error().message);
    _fallbackSectors = std::move(parsed).value();
}

// Takes the list whole or not at all: one bad entry rejects it, and the error names the entry by
// its index. The order of the list is the order round the wheel.
Result<std::vector<WheelSectorData>> FortuneWheelManager::ParseSectors(const nlohmann::json& list) {
    using R = Result<std::vector<WheelSectorData>>;
    if (!list.is_array()) return R::Fail(1, "expected a list of {\"RewardValue\", \"Probability\"}");
    if (list.size() < kMinSectors || list.size() > kMaxSectors)
        return R::Fail(1, "a wheel has " + std::to_string(kMinSectors) + " to " +
                              std::to_string(kMaxSectors) + " sectors, not " + std::to_string(list.size()));
    std::vector<WheelSectorData> sectors;
    long long total = 0;
    // Reads a number as long long and checks its range before narrowing, so 3000000000 is refused
    // instead of wrapping in an int. A fraction such as 2.5 or a number in quotes is refused too.
    auto whole = [](const nlohmann::json& entry, const char* key, int max) -> std::optional<int> {
        auto it = entry.find(key);
        if (it == entry.end() || !it->is_number_integer()) return std::nullopt;
        const auto value = it->get<long long>();
        if (value < 0 || value > max) return std::nullopt;
        return static_cast<int>(value);
    };
    for (std::size_t i = 0; i < list.size(); ++i) {
        const nlohmann::json& entry = list[i];
        const std::string which = "sector " + std::to_string(i);
        if (!entry.is_object()) return R::Fail(1, which + " is not an object");
        auto value = whole(entry, "RewardValue", kMaxRewardValue);
        auto weight = whole(entry, "Probability", kMaxProbability);
        if (!value) return R::Fail(1, which + ": \"RewardValue\" must be a whole number from 0 to 1000000");
        if (!weight) return R::Fail(1, which + ": \"Probability\" must be a whole number from 0 to 1000000");
        total += *weight;
        sectors.push_back({*value, *weight});
    }
    // Single weights of 0 are allowed and make a sector that is drawn on the wheel but not won;
    // with all of them 0 there would be nothing to draw from.
    if (total == 0) return R::Fail(1, "the sectors' weights are all 0");
    return sectors;
}

Result<std::vector<WheelSectorData>> FortuneWheelManager::SectorsFromTitleData(const std::string& text) {
    using R = Result<std::vector<WheelSectorData>>;
    // With exceptions switched off, malformed JSON yields a discarded value, which is not an
    // object, so the next check covers both cases.
    const auto config = nlohmann::json::parse(text, nullptr, false);
    if (!config.is_object()) return R::Fail(1, "not a JSON object");
    auto it = config.find("sectors");
    if (it == config.end()) return R::Fail(1, "no \"sectors\"");
    return ParseSectors(*it);
}

// Fills the widget pointers that the other methods use without checking, so it has to run before
// them. The sectors' node must exist before BuildSectors, and the built-in sectors are drawn here
// so that the wheel is not empty while the backend is still answering.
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
    // The drawn sectors live in a node of their own under the turning circle.
    _sectorsNode = &_circle->CreateChild("Sectors");
    _sectorsNode->rect().FillParent();
    BuildSectors(_fallbackSectors);
    _buttons.clear();
    // Both turn buttons share one handler: what a press does depends on the wheel's state at that
    // moment, not on which button was pressed.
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

// The outcome is ignored on purpose of the fallback: after a failed setup Init still runs, and
// ChooseSectors returns the built-in sectors when there is no title data.
void FortuneWheelManager::OnBackendSetupComplete(bool) {
    Init();
}

// The stored start of the wait, the time of the next free spin and the countdown all use this
// clock. They can be compared only while they share it, so another source here would also make
// times already stored wrong.
int64_t FortuneWheelManager::NowTicks() const {
    return CloudClock::DeviceLocalTicks(*app());
}

// Gives the start of the current wait. The whole text must be a positive number: "123abc", "0" and
// "-5" count as damaged. With nothing usable stored, the wait counts from now.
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

// Can run again each time the backend setup completes, so it rereads the balance and the sectors
// instead of assuming a first start.
void FortuneWheelManager::Init() {
    // A running spin keeps the sectors it was drawn on; the next Init takes the new ones.
    if (!_isStarted) {
        auto data = ChooseSectors();
        // Rebuilding destroys and recreates all the sector nodes, so it is done only when the list
        // has changed.
        if (data != _sectorData) BuildSectors(data);
    }
    _isReady = true;
    // Setting both amounts alike leaves the count animation no difference to run through.
    _currentCoinsAmount = _previousCoinsAmount = PlayerProfile::totalCoins();
    _currentCoinsText->SetText(std::to_string(_currentCoinsAmount));
    for (const auto& sector : Sectors)
        if (sector.ValueTextObject) sector.ValueTextObject->SetText(std::to_string(sector.RewardValue));
    if (IsFreeTurnEnabled) {
        SetNextFreeTime();
        // Fixes the start of the first wait. Without a stored time StoredTicksOrNow answers with
        // the present on each call, and a recomputed wait would keep moving ahead.
        if (!app()->settings().HasKey(LAST_FREE_TURN_TIME_NAME))
            app()->settings().SetString(LAST_FREE_TURN_TIME_NAME, std::to_string(NowTicks()));
    } else {
        _nextTurnTimerWrapper->SetActive(false);
    }
}

// Prefers the title data and falls back to the built-in list when the backend, the key or a valid
// value is missing. _fromTitleData records which one was chosen.
std::vector<WheelSectorData> FortuneWheelManager::ChooseSectors() {
    _fromTitleData = false;
    BackendManager* backend = BackendManager::instance();
    if (!backend) return _fallbackSectors;
    auto it = backend->completeTitleData.find(kTitleDataKey);
    if (it == backend->completeTitleData.end() || it->second.empty()) return _fallbackSectors;
    auto parsed = SectorsFromTitleData(it->second);
    if (!parsed) {
        // The same problem is logged once, not on each Init. A good list clears the remembered
        // message, so a problem that comes back later is logged again.
        if (parsed.error().message != _lastTitleProblem)
            engine::Log::Warning(std::string("wheel: title data ") + kTitleDataKey + " is not used (" +
                                 parsed.error().message + "); the built-in sectors are drawn");
        _lastTitleProblem = parsed.error().message;
        return _fallbackSectors;
    }
    _lastTitleProblem.clear();
    _fromTitleData = true;
    return std::move(parsed).value();
}

// Replaces everything drawn on the wheel and the Sectors list together. Sector i has its middle at
// (i + 1) sector widths clockwise from the top; SectorAngle counts the same way, so the two must
// change together or the wheel stops on a different prize from the one paid.
void FortuneWheelManager::BuildSectors(const std::vector<WheelSectorData>& data) {
    // The game's palette round the wheel; a fifth colour keeps the last sector from matching
    // the first when the count would put two of a kind side by side.
    static constexpr const char* kColours[] = {"#F2B53A", "#2FA58A", "#E0524A", "#2C5DB8", "#8A5CC2"};
    static constexpr const char* kShades[] = {"#D9962A", "#237C68", "#B83B34", "#1F4590", "#6E45A0"};
    constexpr float kRadius = 202;       // the sectors' edge, inside the rim's gold ring
    constexpr float kLabelRadius = 138;  // where the amounts stand
    constexpr float kPegRadius = 210;
    const std::size_t n = data.size();
    for (const auto& child : _sectorsNode->children()) child->Destroy();
    // The old entries point at labels of the nodes just destroyed, so they must not outlive them.
    Sectors.clear();
    _sectorData = data;
    const float width = 360.0f / static_cast<float>(n);
    auto colourOf = [&](std::size_t i) {
        std::size_t c = i % 4;
        // With 9 sectors the last index is 8, and 8 % 4 is 0, the colour of sector 0 beside it, so
        // it takes colour 4. With 8 sectors the last gets colour 3 and needs no change.
        if (n > 1 && i == n - 1 && c == 0) c = 4;
        return c;
    };
    auto place = [](engine::Node& node, engine::Vector2 size, engine::Vector2 at, float clockwise) {
        node.rect().sizeDelta = size;
        node.rect().anchoredPosition = at;
        // Angles in this method run clockwise, while a positive rotation turns the other way,
        // hence the sign.
        node.rect().rotation.z = -clockwise;
    };
    auto image = [](engine::Node& node, const char* sprite, const char* colour) -> engine::Image& {
        auto& im = node.AddComponent<engine::Image>();
        if (sprite) im.SetSprite(sprite);
        im.SetColor(engine::Color::FromHex(colour).value_or(engine::Color::White()));
        im.SetRaycastTarget(false);
        return im;
    };
    auto wedge = [&](const std::string& name, float size, const char* colour, float centre) {
        engine::Node& node = _sectorsNode->CreateChild(name);
        // Filled from the top clockwise by one sector's width, then turned onto its place.
        place(node, {size, size}, {0, 0}, centre - width / 2);
        auto& im = image(node, "ui/wheel_disc.png", colour);
        im.SetImageType(engine::ImageType::Filled);
        im.SetFillMethod(engine::FillMethod::Radial360);
        im.SetFillOrigin(2);
        im.SetFillClockwise(true);
        im.SetFillAmount(1.0f / static_cast<float>(n));
    };
    for (std::size_t i = 0; i < n; ++i) {
        const float centre = width * static_cast<float>(i + 1);
        wedge("Wedge" + std::to_string(i), 2 * kRadius, kColours[colourOf(i)], centre);
        // A second, darker wedge at 55 percent of the size shades the inner part of the same
        // sector.
        wedge("Shade" + std::to_string(i), 2 * kRadius * 0.55f, kShades[colourOf(i)], centre);
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The border between a sector and the next lies half a width past its middle: 67.5 degrees
        // for sector 0 of 8.
        const float edge = width * (static_cast<float>(i) + 1.5f);
        const float rad = edge * std::numbers::pi_v<float> / 180;
        engine::Node& line = _sectorsNode->CreateChild("Divider" + std::to_string(i));
        // The pivot at the bottom middle puts the line's foot on the wheel's centre, so turning it
        // swings it like a clock hand.
        line.rect().pivot = {0.5f, 0};
        place(line, {2.5f, kRadius}, {0, 0}, edge);
        image(line, nullptr, "#FFFFFF");
        engine::Node& peg = _sectorsNode->CreateChild("Peg" + std::to_string(i));
        // Sine gives x and cosine gives y because the angle starts at the top and runs clockwise:
        // 90 degrees puts the peg at the far right.
        place(peg, {9, 9}, {kPegRadius * std::sin(rad), kPegRadius * std::cos(rad)}, 0);
        image(peg, "ui/wheel_disc.png", "#FFF6DC");
    }
    // Amounts along each sector's middle, as wide as the sector leaves room for.
    const float arc = 2 * std::numbers::pi_v<float> * kLabelRadius / static_cast<float>(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float centre = width * static_cast<float>(i + 1);
        const float rad = centre * std::numbers::pi_v<float> / 180;
        engine::Node& node = _sectorsNode->CreateChild("Sector" + std::to_string(i));
        // With 8 sectors the arc at the label radius is about 108, so the label is about 98 wide;
        // with 6 it would be 130 and is held at 120.
        place(node, {std::min(120.0f, arc * 0.9f), 44},
              {kLabelRadius * std::sin(rad), kLabelRadius * std::cos(rad)}, centre);
        auto& label = node.AddComponent<engine::Label>();
        label.SetFontSize(30);
        label.SetBold(true);
        label.SetAutoSize(true);
        label.SetWrap(false);
        label.SetAlignment(engine::TextAlignment::Center);
        label.SetRaycastTarget(false);
        // The first colour is a light amber, so its amount is dark; the other colours carry white.
        label.SetColor(engine::Color::FromHex(colourOf(i) == 0 ? "#3A2600" : "#FFFFFF").value());
        label.SetText(std::to_string(data[i].RewardValue));

        FortuneWheelSector sector;
        sector.ValueTextObject = &label;
        sector.RewardValue = data[i].RewardValue;
        sector.Probability = data[i].Probability;
        const int value = data[i].RewardValue;
        // The amount is captured by value, since the list it came from may be gone when the wheel
        // lands.
        sector.RewardCallback = [this, value] { RewardCoins(value); };
        Sectors.push_back(std::move(sector));
    }
}

// Works out when the next free spin is due from the stored start plus the configured wait, so a
// changed start must be stored before this is called. It also withdraws a spin already marked
// available; UpdateFreeTurnTimer marks it again once the wait is over and the window is open.
void FortuneWheelManager::SetNextFreeTime() {
    _timerRemainingHours = TimerMaxHours;
    _timerRemainingMinutes = TimerMaxMinutes;
    _timerRemainingSeconds = TimerMaxSeconds;
    // The 60LL moves the sum to 64 bits: a wait of 1 h 30 min is 5400 s or 54000000000 ticks, too
    // many for a 32-bit int.
    _nextFreeTurnTime = StoredTicksOrNow() +
                        ((TimerMaxHours * 60LL + TimerMaxMinutes) * 60 + TimerMaxSeconds) * kTicksPerSecond;
    _isFreeTurnAvailable = false;
}

// More than a query: it recomputes the due time and clears _isFreeTurnAvailable through
// SetNextFreeTime. It works with the window closed, which the countdown does not.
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

// Tries the ways to spin in a fixed order: the free spin, then a rewarded video, then coins. Only
// when none of them is possible does the dialog about missing coins appear.
void FortuneWheelManager::TurnWheelButtonClick() {
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::ButtonTap, 1.0f);
    if (_isFreeTurnAvailable) {
        TurnWheel(true);
        return;
    }
    if (!IsPaidTurnEnabled) return;
    // The video and the dialogs answer later, when this object may already be destroyed, so their
    // callbacks hold a handle and test it instead of capturing this.
    engine::Handle<FortuneWheelManager> self(this);
    // A true answer also means that the ads manager exists, so the call below uses it without
    // another check.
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
        // Asks again whether a video is ready, because that may have changed while the dialog was
        // open.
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

// Walks the running sum of the weights until it reaches r. With weights 10, 20 and 30, a draw of
// 15 passes 10 and stops at 30, giving index 1. Since r starts at 1, a sector of weight 0 is not
// picked: it adds nothing to a sum that was still too small.
std::size_t FortuneWheelManager::SectorForDraw(const std::vector<int>& probabilities, int r) {
    int running = 0;
    for (std::size_t i = 0; i < probabilities.size(); ++i) {
        running += probabilities[i];
        if (running >= r) return i;
    }
    return 0;
}

// The turn that brings the middle of sector i to the top: with 8 sectors, index 2 gives 45 * 3 =
// 135 degrees.
int FortuneWheelManager::SectorAngle(std::size_t i, std::size_t n) {
    return 360 / static_cast<int>(n) * static_cast<int>(i + 1);
}

// Starts a spin and settles its outcome before anything moves. It does nothing before the wheel is
// ready or while it has no sectors. A paid spin costs its coins here, at the start, while the
// prize of either kind follows on landing.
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
    // The extra turns only lengthen the spin; they have to be whole turns for the drawn sector to
    // end at the top.
    _finalAngle = static_cast<float>(SectorAngle(_finalSector, Sectors.size())) + kExtraTurns;
    _isStarted = true;
    _isReady = false;
    // Taken before the cost is subtracted, so the count animation starts from the old balance.
    _previousCoinsAmount = _currentCoinsAmount;
    if (isFree) {
        // Must come before SetNextFreeTime, which reads this value back. Storing it at the start
        // also means that leaving in the middle of a spin does not give the free spin back.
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

// Pays a landed sector and also the coins of the free-coins video. The shown amount and the
// profile are raised by the same sum, because this class keeps its own copy of the balance for
// display and for the cost check.
void FortuneWheelManager::RewardCoins(int awardCoins) {
    _currentCoinsAmount += awardCoins;
    _deltaCoinsText->SetText("+" + std::to_string(awardCoins));
    _deltaCoinsText->node().SetActive(true);
    StartCountAnimation();
    PlayerProfile::AddCoins(awardCoins);
}

void FortuneWheelManager::HideDeltaLater() {
    // Drops an earlier pending hide, which would otherwise cut a newer amount short of its 1.5
    // seconds.
    CancelInvoke("HideDelta");
    InvokeDelayed("HideDelta", 1.5, [this] { _deltaCoinsText->node().SetActive(false); });
}

void FortuneWheelManager::StartCountAnimation() {
    // Only one count may run at a time, or two routines would write different numbers into the
    // same label.
    StopRoutine(_countAnimation);
    // The object is passed as a parameter because a coroutine keeps copies of its parameters,
    // whereas captures would die with the temporary lambda at the first suspension.
    _countAnimation = StartRoutine([](FortuneWheelManager* me) -> engine::Routine {
        double elapsed = 0;
        while (elapsed < 0.5) {
            // Twice the elapsed time runs from 0 to 1 in the half second: from 100 to 300 coins,
            // 0.25 s shows 200.
            const double shown =
                me->_previousCoinsAmount + (me->_currentCoinsAmount - me->_previousCoinsAmount) * 2 * elapsed;
            me->_currentCoinsText->SetText(std::to_string(static_cast<long long>(std::floor(shown))));
            co_await engine::WaitFrame();
            elapsed += me->app()->time().deltaTime();
        }
        // The loop ends on a frame past the half second, not exactly on it, so the final amount is
        // written outright and becomes the start of the next count.
        me->_previousCoinsAmount = me->_currentCoinsAmount;
        me->_currentCoinsText->SetText(std::to_string(me->_currentCoinsAmount));
    }(this));
}

// Runs from LateUpdate until the wait is over, and only while the window is open, so a spin that
// falls due behind a closed window is marked on the first update after opening.
void FortuneWheelManager::UpdateFreeTurnTimer() {
    if (!_fortuneWheelWindow->activeInHierarchy() || _isFreeTurnAvailable) return;
    const int64_t remaining = _nextFreeTurnTime - NowTicks();
    const int64_t seconds = remaining / kTicksPerSecond;  // cut towards zero
    const int hours = static_cast<int>(seconds / 3600 % 24);
    const int minutes = static_cast<int>(seconds / 60 % 60);
    const int secs = static_cast<int>(seconds % 60);
    // 3725 seconds show as 01:02:05. With less than a second left, or a due time already past, no
    // part is above 0 and the spin becomes available.
    if (hours > 0 || minutes > 0 || secs > 0) {
        _nextFreeTurnTimerText->SetText(TwoDigits(hours, minutes, secs));
        return;
    }
    _nextFreeTurnTimerText->SetText(Loc(LKeys::READY));
    _isFreeTurnAvailable = true;
}

void FortuneWheelManager::SetButton(UIButton& button, bool enabled) {
    const ButtonState state = enabled ? ButtonState::Enabled : ButtonState::Disabled;
    // This is called on each frame, so the state is changed only when it differs.
    if (button.state() != state) button.ChangeButtonState(state);
}

// Shows exactly one of the two turn buttons: the free one when a free spin is due, else the paid
// one if paid spins are allowed, else the free one switched off while the player waits.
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

// Updates the buttons and the countdown on each frame, then moves the circle if a spin is running.
// The countdown comes second, so a spin that has just fallen due changes the buttons one frame
// later.
void FortuneWheelManager::LateUpdate() {
    ShowTurnButtons();
    if (IsFreeTurnEnabled) UpdateFreeTurnTimer();
    if (!_isStarted) return;
    _currentLerpRotationTime += app()->time().deltaTime();
    if (_currentLerpRotationTime > kSpinSeconds) {
        _currentLerpRotationTime = kSpinSeconds;
        InvokeDelayed("ResetSpin", kResetSeconds, [this] { ResetSpin(); });
        // Cleared in the landing frame, so this branch runs once per spin and the prize is paid
        // once.
        _isStarted = false;
        // Drops the whole turns so that the next spin starts from the place where the wheel
        // stands: a final angle of 1215 leaves 135.
        _startAngle = std::fmod(_finalAngle, 360.0f);
        _circle->rect().rotation.z = _finalAngle;
        // The index drawn at the start still fits, because Init does not rebuild the sectors while
        // a spin is running.
        if (Sectors[_finalSector].RewardCallback) Sectors[_finalSector].RewardCallback();
        HideDeltaLater();
        return;
    }
    const double p = _currentLerpRotationTime / kSpinSeconds;
    // An ease curve that goes from 0 to 1 with no speed at either end, so the wheel starts and
    // stops softly. Halfway, at p = 0.5, it gives 0.125 * 4 = 0.5.
    const double s = p * p * p * (6 * p * p - 15 * p + 10);
    _circle->rect().rotation.z = static_cast<float>(_startAngle + (_finalAngle - _startAngle) * s);
}

}  // namespace varn
