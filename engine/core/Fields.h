// Fields: a reader over one JSON object of a layout (a node's fields, a component's fields)
// that turns every mistake into a LayoutError naming the place: a field of the wrong type,
// a required field that is missing, and any field nobody read (Finish()), so that a typo in a
// layout never passes silently.
//
// Value forms: numbers, true/false, strings; vectors as [x, y], [x, y, z], [x, y, z, w];
// colours as "#RRGGBB", "#RRGGBBAA" or [r, g, b, a] with channels in 0..1; enums as their
// member name.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Color.h"
#include "engine/core/LayoutError.h"
#include "engine/core/Vector.h"

namespace engine {

class Fields {
  public:
    // `context` prefixes every error: "assets/layouts/X.json: Canvas/Panel: Image".
    Fields(const nlohmann::json& object, std::string context, std::set<std::string> ignoredKeys = {});

    const std::string& context() const { return _context; }
    bool Has(std::string_view key) const;

    template <typename T>
    T Get(std::string_view key, T fallback) {
        const nlohmann::json* value = Take(key);
        if (!value) return fallback;
        return Convert<T>(key, *value);
    }
    template <typename T>
    T Require(std::string_view key) {
        const nlohmann::json* value = Take(key);
        if (!value) Fail(key, "is required");
        return Convert<T>(key, *value);
    }
    template <typename E>
    E GetEnum(std::string_view key, E fallback, std::initializer_list<std::pair<std::string_view, E>> names) {
        const nlohmann::json* value = Take(key);
        if (!value) return fallback;
        if (value->is_string()) {
            const auto& text = value->get_ref<const std::string&>();
            for (const auto& [name, member] : names)
                if (name == text) return member;
        }
        std::string expected = "expected one of";
        for (const auto& [name, member] : names) expected.append(" ").append(name);
        Fail(key, expected);
    }
    // The raw value (marked as read), or nullptr.
    const nlohmann::json* Raw(std::string_view key) { return Take(key); }

    // Throws for the first field that nobody read.
    void Finish() const;
    [[noreturn]] void Fail(std::string_view key, std::string_view what) const;

  private:
    const nlohmann::json* Take(std::string_view key);
    template <typename T>
    T Convert(std::string_view key, const nlohmann::json& value) const;

    const nlohmann::json& _object;
    std::string _context;
    std::set<std::string, std::less<>> _read;
};

template <>
bool Fields::Convert<bool>(std::string_view, const nlohmann::json&) const;
template <>
int Fields::Convert<int>(std::string_view, const nlohmann::json&) const;
template <>
float Fields::Convert<float>(std::string_view, const nlohmann::json&) const;
template <>
double Fields::Convert<double>(std::string_view, const nlohmann::json&) const;
template <>
std::string Fields::Convert<std::string>(std::string_view, const nlohmann::json&) const;
template <>
Vector2 Fields::Convert<Vector2>(std::string_view, const nlohmann::json&) const;
template <>
Vector3 Fields::Convert<Vector3>(std::string_view, const nlohmann::json&) const;
template <>
Vector4 Fields::Convert<Vector4>(std::string_view, const nlohmann::json&) const;
template <>
Color Fields::Convert<Color>(std::string_view, const nlohmann::json&) const;
template <>
std::vector<std::string> Fields::Convert<std::vector<std::string>>(std::string_view,
                                                                   const nlohmann::json&) const;
template <>
std::vector<int> Fields::Convert<std::vector<int>>(std::string_view, const nlohmann::json&) const;
template <>
std::vector<float> Fields::Convert<std::vector<float>>(std::string_view, const nlohmann::json&) const;
template <>
nlohmann::json Fields::Convert<nlohmann::json>(std::string_view, const nlohmann::json&) const;

// The JSON forms Fields reads, for Serialize() implementations.
nlohmann::json ToJson(Vector2 v);
nlohmann::json ToJson(Vector3 v);
nlohmann::json ToJson(Vector4 v);
nlohmann::json ToJson(const Color& c);

}  // namespace engine
