#include "engine/ui/Image.h"

#include <algorithm>

#include "engine/scene/Fields.h"

namespace engine {

namespace {
const std::initializer_list<std::pair<std::string_view, ImageType>> kTypes = {{"Simple", ImageType::Simple},
                                                                              {"Sliced", ImageType::Sliced},
                                                                              {"Tiled", ImageType::Tiled},
                                                                              {"Filled", ImageType::Filled}};
const std::initializer_list<std::pair<std::string_view, FillMethod>> kMethods = {
    {"Horizontal", FillMethod::Horizontal},
    {"Vertical", FillMethod::Vertical},
    {"Radial90", FillMethod::Radial90},
    {"Radial180", FillMethod::Radial180},
    {"Radial360", FillMethod::Radial360}};

template <typename E>
std::string_view NameOf(E value, std::initializer_list<std::pair<std::string_view, E>> names) {
    for (const auto& [name, member] : names)
        if (member == value) return name;
    return "";
}
}  // namespace

void Image::SetFillAmount(float amount) {
    _fillAmount = std::clamp(amount, 0.0f, 1.0f);
}

void Image::Deserialize(Fields& fields) {
    _sprite = fields.Get("sprite", _sprite);
    _color = fields.Get("color", _color);
    _type = fields.GetEnum("imageType", _type, kTypes);
    _fillMethod = fields.GetEnum("fillMethod", _fillMethod, kMethods);
    const float amount = fields.Get("fillAmount", _fillAmount);
    if (amount < 0 || amount > 1) fields.Fail("fillAmount", "expected a number in 0..1");
    _fillAmount = amount;
    _fillClockwise = fields.Get("fillClockwise", _fillClockwise);
    _fillOrigin = fields.Get("fillOrigin", _fillOrigin);
    _raycastTarget = fields.Get("raycastTarget", _raycastTarget);
    _preserveAspect = fields.Get("preserveAspect", _preserveAspect);
}

nlohmann::json Image::Serialize() const {
    return {{"sprite", _sprite},
            {"color", ToJson(_color)},
            {"imageType", NameOf(_type, kTypes)},
            {"fillMethod", NameOf(_fillMethod, kMethods)},
            {"fillAmount", _fillAmount},
            {"fillClockwise", _fillClockwise},
            {"fillOrigin", _fillOrigin},
            {"raycastTarget", _raycastTarget},
            {"preserveAspect", _preserveAspect}};
}

}  // namespace engine
