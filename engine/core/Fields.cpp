/*
 * Reads the fields of one JSON object with strict type checks and turns a mismatch into a
 * LayoutError. Get and Require fetch a value through Take, which records the key, and the matching
 * Convert then checks and converts it. Finish compares the object's keys with that record, so it
 * must come after the last read. The ToJson overloads write vectors and colours in the array forms
 * that Convert reads.
 */
#include "engine/core/Fields.h"

#include <array>
#include <cmath>
#include <limits>

namespace engine {

// The JSON object is held by reference and must outlive the reader. Ignored keys start out as
// read, so Finish accepts them.
Fields::Fields(const nlohmann::json& object, std::string context, std::set<std::string> ignoredKeys)
    : _object(object), _context(std::move(context)), _read(ignoredKeys.begin(), ignoredKeys.end()) {
    if (!_object.is_object()) throw LayoutError(_context + ": expected an object {...}");
}

// Asking does not mark the key as read, so Finish still reports it unless something takes it.
bool Fields::Has(std::string_view key) const {
    return _object.find(key) != _object.end();
}

// Marks the key before any conversion. A key whose value is null still counts as present:
// Get<int>, for one, then fails on the type instead of using its fallback.
const nlohmann::json* Fields::Take(std::string_view key) {
    auto it = _object.find(key);
    if (it == _object.end()) return nullptr;
    _read.emplace(key);
    return &*it;
}

void Fields::Finish() const {
    for (const auto& [key, value] : _object.items())
        if (!_read.contains(key)) Fail(key, "unknown field");
}

void Fields::Fail(std::string_view key, std::string_view what) const {
    std::string message = _context;
    message.append(": field '").append(key).append("': ").append(what);
    throw LayoutError(message);
}

namespace {

// The type test comes first because get<double>() on a string, say, throws the library's own
// exception and not a LayoutError.
bool IsFiniteNumber(const nlohmann::json& v) {
    return v.is_number() && std::isfinite(v.get<double>());
}

// The length must match exactly: [1, 2, 3] for a Vector2 fails rather than losing its last
// element.
template <std::size_t N>
std::array<float, N> ReadFloats(const Fields& fields, std::string_view key, const nlohmann::json& v,
                                const char* form) {
    std::array<float, N> out{};
    if (!v.is_array() || v.size() != N) fields.Fail(key, std::string("expected ") + form);
    for (std::size_t i = 0; i < N; ++i) {
        if (!IsFiniteNumber(v[i])) fields.Fail(key, std::string("expected ") + form);
        out[i] = v[i].get<float>();
    }
    return out;
}

}  // namespace

template <>
bool Fields::Convert<bool>(std::string_view key, const nlohmann::json& v) const {
    if (!v.is_boolean()) Fail(key, "expected true or false");
    return v.get<bool>();
}

template <>
int Fields::Convert<int>(std::string_view key, const nlohmann::json& v) const {
    if (!v.is_number_integer()) Fail(key, "expected an integer");
    // Read wide first so that a value past int fails instead of being narrowed: 2147483648 is out
    // of range.
    const auto n = v.get<long long>();
    if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        Fail(key, "integer out of range");
    return static_cast<int>(n);
}

template <>
double Fields::Convert<double>(std::string_view key, const nlohmann::json& v) const {
    if (!IsFiniteNumber(v)) Fail(key, "expected a number");
    return v.get<double>();
}

template <>
float Fields::Convert<float>(std::string_view key, const nlohmann::json& v) const {
    return static_cast<float>(Convert<double>(key, v));
}

template <>
std::string Fields::Convert<std::string>(std::string_view key, const nlohmann::json& v) const {
    if (!v.is_string()) Fail(key, "expected a string");
    return v.get<std::string>();
}

template <>
Vector2 Fields::Convert<Vector2>(std::string_view key, const nlohmann::json& v) const {
    auto f = ReadFloats<2>(*this, key, v, "[x, y]");
    return {f[0], f[1]};
}

template <>
Vector3 Fields::Convert<Vector3>(std::string_view key, const nlohmann::json& v) const {
    auto f = ReadFloats<3>(*this, key, v, "[x, y, z]");
    return {f[0], f[1], f[2]};
}

template <>
Vector4 Fields::Convert<Vector4>(std::string_view key, const nlohmann::json& v) const {
    auto f = ReadFloats<4>(*this, key, v, "[x, y, z, w]");
    return {f[0], f[1], f[2], f[3]};
}

template <>
Color Fields::Convert<Color>(std::string_view key, const nlohmann::json& v) const {
    static constexpr const char* kForm = "expected a colour \"#RRGGBB\", \"#RRGGBBAA\" or [r, g, b, a]";
    if (v.is_string()) {
        // Fail does not return, so a string that is no valid hex colour never reaches the array
        // checks. Colour names are not tried.
        if (auto c = Color::FromHex(v.get_ref<const std::string&>())) return *c;
        Fail(key, kForm);
    }
    // Tested here as well as in ReadFloats so that a wrong shape gets the message listing all the
    // colour forms.
    if (!v.is_array() || v.size() != 4) Fail(key, kForm);
    auto f = ReadFloats<4>(*this, key, v, "[r, g, b, a]");
    for (float channel : f)
        if (channel < 0 || channel > 1) Fail(key, "colour channels are in 0..1");
    return {f[0], f[1], f[2], f[3]};
}

template <>
std::vector<std::string> Fields::Convert<std::vector<std::string>>(std::string_view key,
                                                                   const nlohmann::json& v) const {
    if (!v.is_array()) Fail(key, "expected a list of strings");
    std::vector<std::string> out;
    for (const auto& item : v) {
        if (!item.is_string()) Fail(key, "expected a list of strings");
        out.push_back(item.get<std::string>());
    }
    return out;
}

template <>
std::vector<int> Fields::Convert<std::vector<int>>(std::string_view key, const nlohmann::json& v) const {
    if (!v.is_array()) Fail(key, "expected a list of integers");
    std::vector<int> out;
    for (const auto& item : v) {
        if (!item.is_number_integer()) Fail(key, "expected a list of integers");
        out.push_back(Convert<int>(key, item));
    }
    return out;
}

template <>
std::vector<float> Fields::Convert<std::vector<float>>(std::string_view key, const nlohmann::json& v) const {
    if (!v.is_array()) Fail(key, "expected a list of numbers");
    std::vector<float> out;
    for (const auto& item : v) {
        if (!IsFiniteNumber(item)) Fail(key, "expected a list of numbers");
        out.push_back(item.get<float>());
    }
    return out;
}

// No check at all: the caller gets a copy and judges the value's shape itself.
template <>
nlohmann::json Fields::Convert<nlohmann::json>(std::string_view, const nlohmann::json& v) const {
    return v;
}

nlohmann::json ToJson(Vector2 v) {
    return nlohmann::json::array({v.x, v.y});
}
nlohmann::json ToJson(Vector3 v) {
    return nlohmann::json::array({v.x, v.y, v.z});
}
nlohmann::json ToJson(Vector4 v) {
    return nlohmann::json::array({v.x, v.y, v.z, v.w});
}
// Channels are written as they are; one outside 0..1 is refused when Convert<Color> reads it back.
nlohmann::json ToJson(const Color& c) {
    return nlohmann::json::array({c.r, c.g, c.b, c.a});
}

}  // namespace engine
