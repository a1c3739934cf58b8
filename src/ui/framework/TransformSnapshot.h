// TransformSnapshot: the text form of a rectangle arrangement kept in UITransformStyle entries.
// One object per rectangle with the string members "anchoredPosition", "anchorMax",
// "anchorMin", "localScale", "sizeDelta", "pivot" and "eulerAngles"; a value is its numbers in
// parentheses separated by ", " ("(0.5, 1.0)", three numbers for the two 3D values). Reading is
// lenient in form (one leading "(" and one trailing ")" are removed when both are there, an
// empty text is the zero vector) and strict in content: a piece that is not a decimal number,
// a value with too many numbers, or a member that is not a string is an error, and nothing of
// that rectangle is changed.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/RectTransform.h"

namespace varn::TransformSnapshot {

// The numbers of a value text (zero to three of them), or nothing when it does not read.
std::optional<std::vector<float>> ParseValue(std::string_view text);
nlohmann::json Write(const engine::RectTransform& rect);
// Applies one object to the rectangle, in the order of the members above; on an error fills
// `error` and leaves the rectangle as it was.
bool Apply(const nlohmann::json& object, engine::RectTransform& rect, std::string& error);

}  // namespace varn::TransformSnapshot
