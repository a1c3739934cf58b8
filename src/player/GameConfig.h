// GameConfig: the small configuration object that the backend's title data delivers and the
// game caches. Its JSON form is {"_configVersion": int, "_dataSample": int}.
#pragma once

#include <string>
#include <string_view>

#include "base/Result.h"

namespace varn {

struct GameConfig {
    int configVersion = 0;
    int dataSample = 0;

    // Both members must be present as whole numbers; anything else is an error, so a damaged
    // stored text is never read as a half-filled configuration.
    static Result<GameConfig> FromJson(std::string_view json);
    std::string ToJson() const;

    bool operator==(const GameConfig&) const = default;
};

}  // namespace varn
