// Fuzz target for the match state text a returning device receives from the master client, and
// for its two inner texts. Reading must never crash and never allocate without a bound; a text
// that reads and writes again must read back to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/match/GameSnapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the reader's seat count (0 to 7), so wrong counts are reached too.
    const int numberOfPlayers = size > 0 ? data[0] % 8 : 4;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view rest = size > 0 ? text.substr(1) : text;

    varn::Result<varn::GameSnapshot> read = varn::GameSnapshot::Read(rest, numberOfPlayers);
    if (read.ok()) {
        varn::Result<std::string> written = read.value().Write();
        if (written.ok()) {
            varn::Result<varn::GameSnapshot> again =
                varn::GameSnapshot::Read(written.value(), numberOfPlayers);
            if (!again.ok() || !(again.value() == read.value())) std::abort();
        }
    }
    (void)varn::GameSnapshot::ParsePlayerData(rest, numberOfPlayers);
    (void)varn::GameSnapshot::ParseAnswersGiven(rest, numberOfPlayers);
    return 0;
}
