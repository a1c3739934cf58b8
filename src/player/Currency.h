// Currency: the coin balance of a logged-in player, mirrored to the backend's virtual currency
// "CN". One object per login. The balance never goes below zero; every change raises
// onPlayerCoinsUpdatedEvent(previous, new), raises the same change as a PlayerStateChange for the
// backend (whose answer is ignored: the backend balance is read back only at the next login) and
// stores the new balance in the local preferences. A subtraction below zero leaves 0 here and
// still sends the full amount; the backend clamps it the same way. The model plays no sound: the
// sound manager listens to onCoinBalanceSetEvent.
#pragma once

#include "engine/core/Event.h"

namespace varn {

class Currency {
  public:
    explicit Currency(int initialCoins);

    int totalCoins() const { return _totalCoins; }
    void AddCoins(int amount);
    void SubtractCoins(int amount);

    // Raised on the current App.
    static engine::Event<int, int>& onPlayerCoinsUpdatedEvent();
    // Raised whenever a balance is set, the offline one included (the coin sound's cue).
    static engine::Event<>& onCoinBalanceSetEvent();

  private:
    // Clamps to 0 or more and raises onCoinBalanceSetEvent.
    void SetTotalCoins(long long value);

    int _totalCoins = 0;
};

}  // namespace varn
