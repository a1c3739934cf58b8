/*
 * Converts between a RectTransform and a JSON object of short texts. Write formats the numbers
 * with four decimals, so finer differences are lost on the way out and back. Apply sends each text
 * through ParseValue into a working copy and hands the copy over only after the last member was
 * read.
 */
#include "src/ui/framework/TransformSnapshot.h"

#include <charconv>
#include <cstdio>

namespace varn::TransformSnapshot {

namespace {

// Returns a view into the caller's characters, not a copy, so the result lives no longer than they
// do.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string Number(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", static_cast<double>(v));
    return buffer;
}

std::string Text2(engine::Vector2 v) {
    return "(" + Number(v.x) + ", " + Number(v.y) + ")";
}

std::string Text3(engine::Vector3 v) {
    return "(" + Number(v.x) + ", " + Number(v.y) + ", " + Number(v.z) + ")";
}

}  // namespace

std::optional<std::vector<float>> ParseValue(std::string_view text) {
    text = Trim(text);
    // The size test comes first because front() and back() are undefined on an empty view. A lone
    // "(" is kept and makes the number parse fail.
    if (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
    std::vector<float> out;
    // Empty text and "()" give an empty list, which is a success and differs from nullopt.
    if (Trim(text).empty()) return out;
    while (true) {
        const std::size_t comma = text.find(',');
        // In the last piece comma is npos, and substr then takes the whole rest. "1," leaves an
        // empty piece after the comma, which is refused.
        std::string_view piece = Trim(text.substr(0, comma));
        // from_chars does not accept a leading plus sign.
        if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
        float value = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // The end pointer must reach the end of the piece: "1.5px" parses as 1.5 but stops early
        // and is refused.
        if (piece.empty() || ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
        out.push_back(value);
        if (out.size() > 3) return std::nullopt;
        if (comma == std::string_view::npos) break;
        text = text.substr(comma + 1);
    }
    return out;
}

nlohmann::json Write(const engine::RectTransform& rect) {
    return {{"anchoredPosition", Text2(rect.anchoredPosition)},
            {"anchorMax", Text2(rect.anchorMax)},
            {"anchorMin", Text2(rect.anchorMin)},
            {"localScale", Text3(rect.localScale)},
            {"sizeDelta", Text2(rect.sizeDelta)},
            {"pivot", Text2(rect.pivot)},
            {"eulerAngles", Text3(rect.rotation)}};
}

bool Apply(const nlohmann::json& object, engine::RectTransform& rect, std::string& error) {
    if (!object.is_object()) {
        error = "expected an object";
        return false;
    }
    // Members are read into this copy, so an error in a late member cannot leave the earlier ones
    // applied.
    engine::RectTransform next = rect;
    auto read = [&](const char* key, float* target, int count) {
        auto it = object.find(key);
        if (it == object.end()) return true;  // a member left out keeps its value
        if (!it->is_string()) {
            error = std::string(key) + ": expected a text such as (0.5, 1.0)";
            return false;
        }
        const std::string& text = it->get_ref<const std::string&>();
        auto numbers = ParseValue(text);
        if (!numbers || static_cast<int>(numbers->size()) > count) {
            error = std::string(key) + ": cannot read \"" + text + "\"";
            return false;
        }
        // Missing numbers become zero, not the old value: "(0.5)" for a two-number member gives
        // 0.5 and 0.
        for (int i = 0; i < count; ++i)
            target[i] =
                i < static_cast<int>(numbers->size()) ? (*numbers)[static_cast<std::size_t>(i)] : 0.0f;
        return true;
    };
    float v2[2];
    float v3[3];
    auto read2 = [&](const char* key, engine::Vector2& out) {
        // Loaded with the present value first, because read returns true without touching the
        // buffer when the member is absent.
        v2[0] = out.x;
        v2[1] = out.y;
        if (!read(key, v2, 2)) return false;
        out = {v2[0], v2[1]};
        return true;
    };
    auto read3 = [&](const char* key, engine::Vector3& out) {
        v3[0] = out.x;
        v3[1] = out.y;
        v3[2] = out.z;
        if (!read(key, v3, 3)) return false;
        out = {v3[0], v3[1], v3[2]};
        return true;
    };
    // The chain stops at the first failure, so error describes the first bad member in this order.
    if (!read2("anchoredPosition", next.anchoredPosition) || !read2("anchorMax", next.anchorMax) ||
        !read2("anchorMin", next.anchorMin) || !read3("localScale", next.localScale) ||
        !read2("sizeDelta", next.sizeDelta) || !read2("pivot", next.pivot) ||
        !read3("eulerAngles", next.rotation))
        return false;
    rect = next;
    return true;
}

}  // namespace varn::TransformSnapshot
