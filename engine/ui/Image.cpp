/*
 * Holds the image's settings and converts them to and from layout JSON. The setters quietly
 * correct or ignore bad values because they are called while running, whereas Deserialize reports
 * them as errors. Both paths keep the fill within 0..1, the border sides at 0 or more and the
 * border scale above 0.
 */
#include "engine/ui/Image.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Fields.h"

namespace engine {

namespace {
// Used for both reading and writing, so a name written by Serialize can be read back. A new enum
// member needs an entry here.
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

// Searches the table backwards, from value to name; a value missing from the table gives an empty
// name.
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

void Image::SetBorder(const Vector4& border) {
    // The 0 comes first on purpose: std::max returns its first argument when the comparison fails,
    // so a NaN side becomes 0 as well.
    _border = {std::max(0.0f, border.x), std::max(0.0f, border.y), std::max(0.0f, border.z),
               std::max(0.0f, border.w)};
}

void Image::SetBorderScale(float scale) {
    // A bad scale is ignored and the previous one kept, since no nearest valid value exists to
    // clamp to.
    if (scale > 0 && std::isfinite(scale)) _borderScale = scale;
}

void Image::Deserialize(Fields& fields) {
    _sprite = fields.Get("sprite", _sprite);
    _color = fields.Get("color", _color);
    _type = fields.GetEnum("imageType", _type, kTypes);
    _fillMethod = fields.GetEnum("fillMethod", _fillMethod, kMethods);
    const float amount = fields.Get("fillAmount", _fillAmount);
    // Checked here instead of calling SetFillAmount, which would hide the mistake by clamping.
    if (amount < 0 || amount > 1) fields.Fail("fillAmount", "expected a number in 0..1");
    _fillAmount = amount;
    _fillClockwise = fields.Get("fillClockwise", _fillClockwise);
    _fillOrigin = fields.Get("fillOrigin", _fillOrigin);
    _raycastTarget = fields.Get("raycastTarget", _raycastTarget);
    _preserveAspect = fields.Get("preserveAspect", _preserveAspect);
    if (const nlohmann::json* border = fields.Raw("border")) {
        static constexpr const char* kForm = "expected [left, bottom, right, top], four numbers >= 0";
        // Fail must not return here, because the loop below indexes four elements.
        if (!border->is_array() || border->size() != 4) fields.Fail("border", kForm);
        // Sides are collected first, so _border changes only once all four have passed.
        float sides[4] = {};
        for (std::size_t i = 0; i < 4; ++i) {
            const nlohmann::json& side = (*border)[i];
            // Finiteness is tested as float, the stored type: 1e39 is a finite double but too
            // large for a float. The sign is tested as double, so a tiny negative number that
            // would round to zero is still refused.
            if (!side.is_number() || !std::isfinite(side.get<float>()) || side.get<double>() < 0)
                fields.Fail("border", kForm);
            sides[i] = side.get<float>();
        }
        _border = {sides[0], sides[1], sides[2], sides[3]};
    }
    const float scale = fields.Get("borderScale", _borderScale);
    // Written as a negation so that NaN fails too.
    if (!(scale > 0)) fields.Fail("borderScale", "expected a number > 0");
    _borderScale = scale;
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
            {"preserveAspect", _preserveAspect},
            {"border", ToJson(_border)},
            {"borderScale", _borderScale}};
}

}  // namespace engine
