// UIRootScaler: picks the reference height of a layout root's CanvasScaler from the screen's
// aspect ratio, each time the root is switched on, so that tall and wide phones show the same
// layout at a fitting scale. The ratio (width / height of the App's screen, the camera of this
// engine) is truncated toward zero to two decimals and looked up in the table of the
// configured orientation; a ratio not listed uses Sixteen_X_Nine. The reference width is kept.
// Rotating the device changes nothing until the root is switched on again.
#pragma once

#include "engine/core/Behaviour.h"

namespace engine {
class CanvasScaler;
}

namespace varn {

enum class Orientation { Landscape = 0, portrait = 1 };
enum class AspectBucket { Eighteen_X_Nine, Sixteen_X_Nine, Sixteen_X_Ten, Four_X_Three, Three_X_Two };

class UIRootScaler : public engine::Behaviour {
  public:
    // The bucket of a truncated ratio given in hundredths (56 for 0.5625).
    static AspectBucket BucketFor(Orientation orientation, int ratioHundredths);
    // Width over height truncated to hundredths.
    static int TruncatedRatio(float width, float height);

    void Init();
    // Sets the reference height; `ratio` is informative only.
    void ChangeUIRootSize(int size, float ratio);
    int ReferenceHeight(AspectBucket bucket) const;

    Orientation orientation = Orientation::portrait;
    int Eighteen_X_Nine = 2340;
    int Sixteen_X_Nine = 1920;
    int Sixteen_X_Ten = 1728;
    int Four_X_Three = 1440;
    int Three_X_Two = 1620;
    bool addSafeAreaMultiplier = false;

    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnEnable() override { Init(); }

  private:
    engine::CanvasScaler* _canvasScaler = nullptr;
};

}  // namespace varn
