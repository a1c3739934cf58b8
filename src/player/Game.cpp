/*
 * Answers questions about the game's state from one GameSlot that is looked up in the current App
 * on each call, so switching the App switches the whole state. Setters write the slot directly,
 * and SetUIState also raises an event from it. The rest computes from its input or the device:
 * placeholder filling, level thresholds and screen orientation. The configuration is resolved in
 * steps, from cache to stored text to default.
 */
#include "src/player/Game.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/platform/DeviceServices.h"
#include "engine/platform/Localization.h"
#include "src/player/PlayerPreference.h"

namespace varn {
namespace {

// Everything of Game that belongs to one device.
struct GameSlot {
    GameGlobals globals;
    UIScreens uiScreen = UIScreens::SplashScreen;
    UIScreens prevUIScreen = UIScreens::SplashScreen;
    PlayModes playMode = PlayModes::Offline;
    // Stays empty while config() can parse the stored text; CacheGameConfig or the default fills
    // it.
    std::optional<GameConfig> cachedConfig;
    engine::Event<UIScreens> onUIStateChanged;
    engine::Event<const std::string&> onGameNotification;
    engine::Event<const std::string&, const std::string&> onMessageRecieved;
    engine::Event<const std::string&> onFriendRequest;
    engine::Event<const std::string&> onGameRequest;
};

GameSlot& Slot() {
    return engine::App::Current().Slot<GameSlot>();
}

}  // namespace

GameGlobals& Game::globals() {
    return Slot().globals;
}
GameGlobals& Game::globals(engine::App& app) {
    return app.Slot<GameSlot>().globals;
}
UIScreens Game::uiScreen() {
    return Slot().uiScreen;
}
UIScreens Game::prevUIScreen() {
    return Slot().prevUIScreen;
}

// Both screen fields are written before the event goes out, so a listener that reads uiScreen() or
// prevUIScreen() sees the finished change.
void Game::SetUIState(UIScreens state) {
    auto& slot = Slot();
    slot.prevUIScreen = slot.uiScreen;
    slot.uiScreen = state;
    slot.onUIStateChanged.Raise(state);
}

PlayModes Game::playMode() {
    return Slot().playMode;
}
PlayModes Game::SetGameMode(PlayModes mode) {
    return Slot().playMode = mode;
}
bool Game::isOnlineGame() {
    return playMode() != PlayModes::Offline;
}

bool Game::isConnectedToInternet() {
    return engine::App::Current().device().internetReachability() !=
           engine::NetworkReachability::NotReachable;
}

GameConfig Game::config() {
    auto& slot = Slot();
    if (slot.cachedConfig) return *slot.cachedConfig;
    const std::string stored = PlayerPreference::gameConfig();
    if (!stored.empty()) {
        // Parsed afresh on every read until something is cached. A damaged text falls through
        // to the default rather than handing out a half-read configuration.
        if (auto parsed = GameConfig::FromJson(stored))
            return parsed.value();
        else
            engine::Log::Warning("stored game configuration ignored: " + parsed.error().message);
    }
    // Once the default is cached, later calls return it without looking at the stored text, until
    // CacheGameConfig replaces it.
    slot.cachedConfig = GameConfig{1, 1};
    return *slot.cachedConfig;
}

void Game::CacheGameConfig(const GameConfig& config) {
    Slot().cachedConfig = config;
}

std::string Game::GetLocTxt(LKeys key) {
    return engine::App::Current().localization().Get(std::string(LKeyName(key)));
}

std::string Game::GetLocTxt(LKeys key, std::initializer_list<std::string_view> values) {
    return FillLocTxt(GetLocTxt(key), values);
}

// Copies the text in one pass and appends values straight to the output. "Hi {name}, {1} coins"
// with the values Ann and 5 gives "Hi Ann, 5 coins".
std::string Game::FillLocTxt(const std::string& text, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
        if (close != std::string::npos) {
            const std::string_view name(text.data() + i + 1, close - i - 1);
            // An index equal to the number of values means no match. Unknown names keep it, and a
            // digit past the last value fails the same test below, so "{2}" with two values stays
            // in the text.
            std::size_t index = values.size();
            if (name == "name")
                index = 0;
            else if (name.size() == 1 && name[0] >= '0' && name[0] <= '9')
                index = static_cast<std::size_t>(name[0] - '0');
            if (index < values.size()) {
                out += *(values.begin() + index);
                i = close + 1;
                continue;
            }
        }
        // Just one character is copied, even when a brace pair did not match, so a placeholder
        // inside it is still found: "{a{0}" becomes "{a" followed by the first value.
        out += text[i++];
    }
    return out;
}

int Game::LevelThreshold(int level) {
    // In 64 bits: a player's own XP may be near INT_MAX, whose next level is past it.
    const int64_t l = level;
    // The product l * (l - 1) is always even, so halving loses nothing. Level 3 gives 150 + 75 =
    // 225.
    const int64_t xp = 50 * l + 25 * l * (l - 1) / 2;
    return static_cast<int>(std::clamp<int64_t>(xp, INT_MIN, INT_MAX));
}

// Pays for one level after another until the experience runs out. With 130 XP, 50 leaves 80 (level
// 1), 75 leaves 5 (level 2), and 100 cannot be paid, so the result is 2 with bounds 125 and 225.
// An exact 125 also ends at level 2, because a remainder of zero still counts. Zero or negative XP
// gives level 0 with bounds 0 and 50.
int Game::FindMyLevel(int xp, int& levelMin, int& nextLevelMax) {
    int level = 0;
    if (xp >= 1) {
        int remaining = xp;
        do {
            remaining -= 50 + 25 * level;
            if (remaining >= 0) ++level;
        } while (remaining > 0);
    }
    levelMin = LevelThreshold(level);
    nextLevelMax = LevelThreshold(level + 1);
    return level;
}

bool Game::isPortrait() {
    const auto size = engine::App::Current().screenSize();
    // A view without a size is reported as not portrait, which also keeps a zero height out of the
    // division. A square view has the ratio 1.0 and is not portrait either.
    if (size.x <= 0 || size.y <= 0) {
        engine::Log::Error("Set at least one camera tag as main camera in every scene");
        return false;
    }
    return static_cast<float>(size.x) / static_cast<float>(size.y) < 1.0f;
}

void Game::Log(std::string_view message, std::source_location where) {
    engine::Log::Debug(std::string(message) + " : => member name: " + where.function_name() +
                       " : => source line number: " + std::to_string(where.line()));
}

engine::Event<UIScreens>& Game::onUIStateChangedEvent() {
    return Slot().onUIStateChanged;
}
engine::Event<const std::string&>& Game::onGameNotificationEvent() {
    return Slot().onGameNotification;
}
engine::Event<const std::string&, const std::string&>& Game::onMessageRecievedEvent() {
    return Slot().onMessageRecieved;
}
engine::Event<const std::string&>& Game::onFriendRequestEvent() {
    return Slot().onFriendRequest;
}
engine::Event<const std::string&>& Game::onGameRequestEvent() {
    return Slot().onGameRequest;
}

}  // namespace varn
