/*
 * Keeps a coin balance and announces its changes. AddCoins and SubtractCoins remember the old
 * balance, let SetTotalCoins store the new one, then raise the two-value event, report the state
 * change and write the preference, in that order. The events sit in a slot of the current App, not
 * in the object.
 */
#include "src/player/Currency.h"

#include <algorithm>
#include <limits>

#include "engine/app/App.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerStateChange.h"

namespace varn {
namespace {

struct CurrencyEvents {
    engine::Event<int, int> onPlayerCoinsUpdated;
    engine::Event<> onCoinBalanceSet;
};

}  // namespace

engine::Event<int, int>& Currency::onPlayerCoinsUpdatedEvent() {
    return engine::App::Current().Slot<CurrencyEvents>().onPlayerCoinsUpdated;
}

Currency::Currency(int initialCoins) {
    SetTotalCoins(initialCoins);
    onPlayerCoinsUpdatedEvent().Raise(0, _totalCoins);
}

engine::Event<>& Currency::onCoinBalanceSetEvent() {
    return engine::App::Current().Slot<CurrencyEvents>().onCoinBalanceSet;
}

// Takes 64 bits so that the callers' sums cannot overflow before the clamp: 2147483647 plus 10
// arrives as 2147483657 and is stored as 2147483647, while 30 minus 50 is stored as 0.
void Currency::SetTotalCoins(long long value) {
    _totalCoins = static_cast<int>(std::clamp<long long>(value, 0, std::numeric_limits<int>::max()));
    onCoinBalanceSetEvent().Raise();
}

void Currency::AddCoins(int amount) {
    const int previous = _totalCoins;
    SetTotalCoins(static_cast<long long>(previous) + amount);
    onPlayerCoinsUpdatedEvent().Raise(previous, _totalCoins);
    PlayerStateChanges::Raise(PlayerStateChange::Kind::CoinsAdded, amount);
    PlayerPreference::SetCoins(_totalCoins);
}

void Currency::SubtractCoins(int amount) {
    const int previous = _totalCoins;
    SetTotalCoins(static_cast<long long>(previous) - amount);
    onPlayerCoinsUpdatedEvent().Raise(previous, _totalCoins);
    PlayerStateChanges::Raise(PlayerStateChange::Kind::CoinsSubtracted, amount);
    PlayerPreference::SetCoins(_totalCoins);
}

}  // namespace varn
