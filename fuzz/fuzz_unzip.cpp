// Fuzz target for member property values from peers: through gzip as they arrive, and straight
// into the stream reader, which random bytes rarely reach through gzip's checksum. Reading must
// never crash or allocate without a bound, and a value that reads must write and read back to
// itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "src/util/Compression.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    const varn::Result<varn::AnyValue> zipped = varn::Compression::UnzipAny(bytes);
    if (zipped.ok()) {
        // What unzipped within the limits must zip again and read back to itself.
        const auto rezipped = varn::Compression::Zip(zipped.value());
        if (!rezipped.ok()) std::abort();
        const varn::Result<varn::AnyValue> again = varn::Compression::UnzipAny(rezipped.value());
        if (!again.ok() || !(again.value() == zipped.value())) std::abort();
    }

    const varn::Result<varn::AnyValue> raw = varn::Compression::Deserialize(bytes);
    if (raw.ok()) {
        const varn::Result<varn::AnyValue> again =
            varn::Compression::Deserialize(varn::Compression::Serialize(raw.value()));
        if (!again.ok() || !(again.value() == raw.value())) std::abort();
    }
    return 0;
}
