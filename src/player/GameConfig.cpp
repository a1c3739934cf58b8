/*
 * Converts GameConfig to and from JSON text. FromJson insists on its two members but ignores
 * additional ones, and ToJson writes the same two keys, so its output reads back as an equal
 * object.
 */
#include "src/player/GameConfig.h"

#include <limits>

#include <nlohmann/json.hpp>

namespace varn {

Result<GameConfig> GameConfig::FromJson(std::string_view json) {
    const auto doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object())
        return Result<GameConfig>::Fail(1, "game configuration is not a JSON object");
    GameConfig config;
    for (const auto& [key, field] :
         {std::pair{"_configVersion", &config.configVersion}, std::pair{"_dataSample", &config.dataSample}}) {
        const auto it = doc.find(key);
        // The order matters: the iterator must be valid before it is used, and get would throw on
        // a text. The range test keeps 3000000000 from being narrowed to a wrong int.
        if (it == doc.end() || !it->is_number_integer() ||
            it->get<long long>() < std::numeric_limits<int>::min() ||
            it->get<long long>() > std::numeric_limits<int>::max())
            return Result<GameConfig>::Fail(
                1, std::string("game configuration: '") + key + "' is missing or not a whole number");
        *field = it->get<int>();
    }
    return config;
}

std::string GameConfig::ToJson() const {
    return nlohmann::json{{"_configVersion", configVersion}, {"_dataSample", dataSample}}.dump();
}

}  // namespace varn
