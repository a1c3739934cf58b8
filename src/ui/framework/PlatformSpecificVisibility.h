// PlatformSpecificVisibility: shows or hides its node once, when it is created, by the current
// skin and the platform the app is built for. No skin data, or a skin index past its end:
// the node stays as laid out. The skin's isVisible false hides it; a skin entry without
// platform data shows it; otherwise the first entry for this platform decides, and with none
// for this platform the node stays as laid out.
#pragma once

#include <vector>

#include "engine/core/Behaviour.h"

namespace varn {

enum class Platform { UNKOWN = 0, IOS = 1, ANDROID = 2, MAC = 3, UWP = 4, WEBGL = 5 };

struct PlatformData {
    Platform platform = Platform::UNKOWN;
    bool isVisible = true;
};

struct SkinVisibilityData {
    bool isVisible = true;
    std::vector<PlatformData> platformData;
};

class PlatformSpecificVisibility : public engine::Behaviour {
  public:
    // The phone build's platform.
    static Platform currentPlatform() { return Platform::ANDROID; }

    std::vector<SkinVisibilityData> skinVisibilityData;

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
};

}  // namespace varn
