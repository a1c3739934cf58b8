// Fuzzes the push protocol's decoders (what the push service reads from a device, what a
// device reads from the service, and the stored text maps): no crash, no unbounded allocation,
// and whatever decodes must encode to bytes that decode again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "sdk/wire/PushWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varn::push;
    const std::span<const std::uint8_t> bytes(data, size);
    varn::wire::WireLimits limits;
    limits.maxMessageBytes = 16 * 1024;
    limits.maxString = 8 * 1024;
    limits.maxBin = 0;
    if (auto m = DecodePushClientMessage(bytes, limits); m) {
        if (!DecodePushClientMessage(Encode(m.value())).ok()) std::abort();
    }
    if (auto m = DecodePushServerMessage(bytes, limits); m) {
        if (!DecodePushServerMessage(Encode(m.value())).ok()) std::abort();
    }
    (void)DecodeTextMap(bytes);
    return 0;
}
