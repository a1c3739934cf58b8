// Fuzz target for label markup, which also carries texts typed by other players (chat, custom
// answers): parsing never fails, and the plain text never holds more than the input did.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/ui/RichText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto runs = engine::RichText::Parse(text);
    std::size_t bytes = 0;
    for (const auto& run : runs) bytes += run.text.size();
    if (bytes > size) std::abort();
    if (engine::RichText::PlainText(text).size() > size) std::abort();
    return 0;
}
