#include "src/player/Currency.h"

#include <algorithm>
#include <limits>

#include "engine/core/App.h"
#include "src/backend/BackendManager.h"
#include "src/match/SoundManager.h"
#include "src/player/PlayerPreference.h"

namespace varn {
namespace {

struct CurrencyEvents {
    engine::Event<int, int> onPlayerCoinsUpdated;
};

}  // namespace

engine::Event<int, int>& Currency::onPlayerCoinsUpdatedEvent() {
    return engine::App::Current().Slot<CurrencyEvents>().onPlayerCoinsUpdated;
}

Currency::Currency(int initialCoins) {
    SetTotalCoins(initialCoins);
    onPlayerCoinsUpdatedEvent().Raise(0, _totalCoins);
}

void Currency::PlayCoinJingle() {
    if (auto* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::CoinJingle, 1.0f);
}

void Currency::SetTotalCoins(long long value) {
    _totalCoins = static_cast<int>(std::clamp<long long>(value, 0, std::numeric_limits<int>::max()));
    PlayCoinJingle();
}

void Currency::AddCoins(int amount) {
    const int previous = _totalCoins;
    SetTotalCoins(static_cast<long long>(previous) + amount);
    onPlayerCoinsUpdatedEvent().Raise(previous, _totalCoins);
    if (auto* backend = BackendManager::instance()) backend->AddVirtualCurrency(amount);
    PlayerPreference::SetCoins(_totalCoins);
}

void Currency::SubtractCoins(int amount) {
    const int previous = _totalCoins;
    SetTotalCoins(static_cast<long long>(previous) - amount);
    onPlayerCoinsUpdatedEvent().Raise(previous, _totalCoins);
    if (auto* backend = BackendManager::instance()) backend->SubtractVirtualCurrency(amount);
    PlayerPreference::SetCoins(_totalCoins);
}

}  // namespace varn
