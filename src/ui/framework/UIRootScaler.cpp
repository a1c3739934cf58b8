/*
 * Picks the canvas reference height that suits the screen's shape. Init() measures the screen,
 * reduces it to a whole number of hundredths with TruncatedRatio(), maps that to a bucket for the
 * configured orientation, and hands the bucket's height to ChangeUIRootSize(). The buckets match
 * exact integers, so the rounding in TruncatedRatio() and the case labels in BucketFor() must be
 * changed together.
 */
#include "src/ui/framework/UIRootScaler.h"

#include <cmath>

#include "engine/app/App.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/CanvasScaler.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(UIRootScaler);

void UIRootScaler::Deserialize(engine::Fields& fields) {
    orientation = fields.GetEnum<Orientation>(
        "orientation", orientation,
        {{"Landscape", Orientation::Landscape}, {"portrait", Orientation::portrait}});
    // Each of these is the reference height for one bucket; a field left out of the layout keeps
    // the member's current value.
    Eighteen_X_Nine = fields.Get("Eighteen_X_Nine", Eighteen_X_Nine);
    Sixteen_X_Nine = fields.Get("Sixteen_X_Nine", Sixteen_X_Nine);
    Sixteen_X_Ten = fields.Get("Sixteen_X_Ten", Sixteen_X_Ten);
    Four_X_Three = fields.Get("Four_X_Three", Four_X_Three);
    Three_X_Two = fields.Get("Three_X_Two", Three_X_Two);
    addSafeAreaMultiplier = fields.Get("addSafeAreaMultiplier", addSafeAreaMultiplier);
}

int UIRootScaler::TruncatedRatio(float width, float height) {
    if (width <= 0 || height <= 0) return 0;
    // Exact in hundredths for whole pixel sizes: no float rounding pushes 0.50 down to 0.49.
    const auto w = static_cast<long long>(std::llround(width));
    const auto h = static_cast<long long>(std::llround(height));
    // A positive height below one half rounds to 0 and would divide by zero on the next line.
    if (h <= 0) return 0;
    // Multiplying before dividing keeps the hundredths: 1080 by 1920 gives 108000 / 1920 = 56.25,
    // cut to 56.
    return static_cast<int>(w * 100 / h);
}

// Expects width over height in hundredths, so portrait values lie below 100 and landscape ones
// above. In portrait, 800 by 1280 gives 62 and selects Sixteen_X_Ten, while 768 by 1024 gives 75
// and selects Four_X_Three. A ratio with no case of its own, such as 51, falls back to
// Sixteen_X_Nine.
AspectBucket UIRootScaler::BucketFor(Orientation orientation, int r) {
    if (orientation == Orientation::portrait) {
        switch (r) {
            case 47:
            case 48:
            case 49:
            case 50:
            case 52:
                return AspectBucket::Eighteen_X_Nine;
            case 56:
                return AspectBucket::Sixteen_X_Nine;
            case 62:
            case 63:
                return AspectBucket::Sixteen_X_Ten;
            case 66:
                return AspectBucket::Three_X_Two;
            case 74:
            case 75:
                return AspectBucket::Four_X_Three;
            default:
                return AspectBucket::Sixteen_X_Nine;
        }
    }
    switch (r) {
        case 200:
        case 208:
            return AspectBucket::Eighteen_X_Nine;
        case 178:
            return AspectBucket::Sixteen_X_Nine;
        case 160:
            return AspectBucket::Sixteen_X_Ten;
        case 133:
            return AspectBucket::Four_X_Three;
        default:
            return AspectBucket::Sixteen_X_Nine;
    }
}

int UIRootScaler::ReferenceHeight(AspectBucket bucket) const {
    switch (bucket) {
        case AspectBucket::Eighteen_X_Nine:
            return Eighteen_X_Nine;
        case AspectBucket::Sixteen_X_Nine:
            return Sixteen_X_Nine;
        case AspectBucket::Sixteen_X_Ten:
            return Sixteen_X_Ten;
        case AspectBucket::Four_X_Three:
            return Four_X_Three;
        case AspectBucket::Three_X_Two:
            return Three_X_Two;
    }
    // Reached only by a value outside the enum, since the switch returns for each named bucket.
    return Sixteen_X_Nine;
}

void UIRootScaler::Init() {
    if (!_canvasScaler) _canvasScaler = node().GetComponent<engine::CanvasScaler>();
    if (!_canvasScaler) return;
    const engine::Vector2 screen = app()->screenSize();
    if (screen.x <= 0 || screen.y <= 0) return;  // no view to measure: keep the layout's reference
    const int ratio = TruncatedRatio(screen.x, screen.y);
    ChangeUIRootSize(ReferenceHeight(BucketFor(orientation, ratio)), static_cast<float>(ratio) / 100.0f);
}

void UIRootScaler::ChangeUIRootSize(int size, float /*ratio*/) {
    // Looked up here as well as in Init(), so this can be called on its own.
    if (!_canvasScaler) _canvasScaler = node().GetComponent<engine::CanvasScaler>();
    if (!_canvasScaler) return;
    const engine::Vector2 reference = _canvasScaler->referenceResolution();
    // Only the height changes; the reference width stays as the scaler had it.
    _canvasScaler->SetReferenceResolution({reference.x, static_cast<float>(size)});
}

}  // namespace varn
