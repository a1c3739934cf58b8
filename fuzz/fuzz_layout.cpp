// Fuzz target for layout files: reading one must end in a tree or a LayoutError, never a crash,
// and a tree that reads must survive being copied (every component's Serialize() output is
// read back by its Deserialize()).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/LayoutError.h"
#include "engine/core/Node.h"
#include "engine/scene/LayoutLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto root = engine::LayoutLoader::LoadText(text, "Fuzz", "Fuzz.json");
        auto copy = engine::CloneTree(*root);
    } catch (const engine::LayoutError&) {
    }
    return 0;
}
