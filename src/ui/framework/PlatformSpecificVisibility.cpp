/*
 * Deserialize reads a list with one entry per skin, each with an optional list of platform
 * entries, and Awake uses it once to set the node's active state. An entry's position in the list
 * is its skin index, so the order in the layout matters. The fields must be read before Awake
 * runs, since nothing here looks at the list again.
 */
#include "src/ui/framework/PlatformSpecificVisibility.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/LayoutError.h"
#include "engine/core/Node.h"
#include "src/player/GameData.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(PlatformSpecificVisibility);

void PlatformSpecificVisibility::Deserialize(engine::Fields& fields) {
    const nlohmann::json* raw = fields.Raw("skinVisibilityData");
    // Without the key the current list is left alone; with it, the list is replaced as a whole.
    if (!raw) return;
    if (!raw->is_array()) fields.Fail("skinVisibilityData", "expected a list with one entry per skin");
    skinVisibilityData.clear();
    for (std::size_t i = 0; i < raw->size(); ++i) {
        const nlohmann::json& entry = (*raw)[i];
        // Builds a path for error messages, for example "<context>: skinVisibilityData[1]:
        // platformData[0]" for the first platform of the second skin.
        const std::string where = fields.context() + ": skinVisibilityData[" + std::to_string(i) + "]";
        if (!entry.is_object()) throw engine::LayoutError(where + ": expected an object");
        engine::Fields skin(entry, where);
        SkinVisibilityData data;
        data.isVisible = skin.Get("isVisible", data.isVisible);
        if (const nlohmann::json* platforms = skin.Raw("platformData")) {
            if (!platforms->is_array()) skin.Fail("platformData", "expected a list");
            for (std::size_t j = 0; j < platforms->size(); ++j) {
                const nlohmann::json& p = (*platforms)[j];
                if (!p.is_object()) skin.Fail("platformData", "expected objects with platform and isVisible");
                engine::Fields pf(p, where + ": platformData[" + std::to_string(j) + "]");
                PlatformData pd;
                // An entry that names no platform stays UNKOWN, which never equals
                // currentPlatform(), so it has no influence in Awake.
                pd.platform = pf.GetEnum<Platform>("platform", pd.platform,
                                                   {{"UNKOWN", Platform::UNKOWN},
                                                    {"IOS", Platform::IOS},
                                                    {"ANDROID", Platform::ANDROID},
                                                    {"MAC", Platform::MAC},
                                                    {"UWP", Platform::UWP},
                                                    {"WEBGL", Platform::WEBGL}});
                pd.isVisible = pf.Get("isVisible", pd.isVisible);
                pf.Finish();
                data.platformData.push_back(pd);
            }
        }
        skin.Finish();
        skinVisibilityData.push_back(std::move(data));
    }
}

void PlatformSpecificVisibility::Awake() {
    if (skinVisibilityData.empty()) return;
    const int skin = GameSkinData::gameSkin().currentSkinIndex();
    // With two entries, index 1 uses the second, while 2 or -1 leaves the node untouched. The sign
    // is tested before the cast, which would turn -1 into a huge number.
    if (skin < 0 || static_cast<std::size_t>(skin) >= skinVisibilityData.size()) return;
    const SkinVisibilityData& data = skinVisibilityData[static_cast<std::size_t>(skin)];
    // Hiding by skin comes first, so a platform entry that says visible cannot bring the node
    // back.
    if (!data.isVisible) {
        node().SetActive(false);
        return;
    }
    if (data.platformData.empty()) {
        node().SetActive(true);
        return;
    }
    // The first match ends the search: with IOS false, ANDROID true, ANDROID false, the node is
    // shown.
    for (const PlatformData& p : data.platformData)
        if (p.platform == currentPlatform()) {
            node().SetActive(p.isVisible);
            return;
        }
}

}  // namespace varn
