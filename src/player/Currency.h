// Currency: the coin balance of a logged-in player, mirrored to the backend's virtual currency
// "CN". One object per login. The balance never goes below zero; every change raises
// onPlayerCoinsUpdatedEvent(previous, new), sends the same change to the backend (whose answer is
// ignored: the backend balance is read back only at the next login) and stores the new balance
// in the local preferences. A subtraction below zero leaves 0 here and still sends the full
// amount; the backend clamps it the same way.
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
    // The coin sound (CoinJingle at full volume), played on every change of a balance.
    static void PlayCoinJingle();

  private:
    // Clamps to 0 or more and plays the coin sound.
    void SetTotalCoins(long long value);

    int _totalCoins = 0;
};

}  // namespace varn
