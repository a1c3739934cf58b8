/*
 * Keeps typed values in a sorted map and moves them to and from a versioned JSON document. Save
 * writes what Serialize builds; Load reads the file, has ParseDocument check all of it and takes
 * the values only if nothing was wrong. The two sides must agree on the layout: each value is an
 * object whose single key names its type. Load also decides whether Save may run, by leaving a
 * reason in _saveBlockedReason when the file on disk must not be overwritten.
 */
#include "engine/platform/SettingsStore.h"

#include <cassert>
#include <cmath>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/Utf8.h"
#include "engine/platform/FileIO.h"
#include "engine/platform/PlatformError.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Serialize writes both constants and ParseDocument checks them. kVersion is also the newest
// version accepted, so raising it makes builds with the lower number refuse the new files.
constexpr const char* kFormat = "varn-preferences";
constexpr int kVersion = 1;

std::string ToHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // The bytes must be unsigned: a negative char would shift to a negative index. 0xC3 gives
    // "c3".
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

// Accepts just the digits ToHex produces; upper-case letters give -1.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Inverse of ToHex. An empty text is valid and gives empty bytes, which differs from the nullopt
// returned for an odd length or a bad digit.
std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]);
        const int lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For "c3", hi is 12 and lo is 3, so the byte is 12 * 16 + 3 = 195.
        bytes += static_cast<char>((hi << 4) | lo);
    }
    return bytes;
}

json FloatToJson(float value) {
    // JSON has no NaN or infinity; they are kept as words rather than lost or made null.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Widening to double is exact, so the value narrows back to the same float on loading.
    return static_cast<double>(value);
}

std::optional<float> FloatFromJson(const json& j) {
    if (j.is_number()) {
        const double d = j.get<double>();
        // Converting a finite double outside float's range is undefined behaviour, so something
        // like 1e39 is refused before the cast.
        if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
            return std::nullopt;
        return static_cast<float>(d);
    }
    if (j == "nan") return std::numeric_limits<float>::quiet_NaN();
    if (j == "inf") return std::numeric_limits<float>::infinity();
    if (j == "-inf") return -std::numeric_limits<float>::infinity();
    return std::nullopt;
}

// The values may be used only while problem is empty; after a failure they can hold the entries
// read before the bad one. tooNew comes together with a problem text and tells Load to leave the
// file where it is.
struct Parsed {
    std::map<std::string, std::variant<int, float, std::string>, std::less<>> values;
    std::string problem;  // set: the file is damaged
    bool tooNew = false;  // the file is sound but from a newer format version
};

Parsed ParseDocument(const std::string& text) {
    Parsed out;
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        out.problem = std::string("not valid JSON (") + e.what() + ")";
        return out;
    }
    if (!doc.is_object()) {
        out.problem = "the top level is not an object";
        return out;
    }
    // The format is checked before the version, so a foreign document with a high version number
    // counts as damaged, not as newer.
    if (auto f = doc.find("format"); f == doc.end() || *f != kFormat) {
        out.problem = std::string("\"format\" is not \"") + kFormat + "\"";
        return out;
    }
    auto v = doc.find("version");
    if (v == doc.end() || !v->is_number_integer() || v->get<std::int64_t>() < 1) {
        out.problem = "\"version\" is not a positive integer";
        return out;
    }
    // Stops before looking at the values, since a newer version may lay them out differently.
    if (v->get<std::int64_t>() > kVersion) {
        out.tooNew = true;
        out.problem = "it was written by a newer version (format version " +
                      std::to_string(v->get<std::int64_t>()) + ", this build reads " +
                      std::to_string(kVersion) + ")";
        return out;
    }
    auto values = doc.find("values");
    if (values == doc.end() || !values->is_object()) {
        out.problem = "\"values\" is not an object";
        return out;
    }
    for (const auto& [key, entry] : values->items()) {
        const std::string where = "value \"" + key + "\"";
        // A valid entry looks like {"int": 3}. The size check is what makes begin() below the one
        // and only type. One bad entry fails the whole document.
        if (!entry.is_object() || entry.size() != 1) {
            out.problem = where + " is not an object with exactly one of int, float, string, bytes";
            return out;
        }
        const std::string& type = entry.begin().key();
        const json& raw = entry.begin().value();
        if (type == "int") {
            // The unsigned test is needed because a huge number wraps when read as signed:
            // 18446744073709551615 would become -1 and pass both range checks.
            if (!raw.is_number_integer() || raw.get<std::int64_t>() < std::numeric_limits<int>::min() ||
                raw.get<std::int64_t>() > std::numeric_limits<int>::max() ||
                (raw.is_number_unsigned() && raw.get<std::uint64_t>() > std::numeric_limits<int>::max())) {
                out.problem = where + " is not a 32-bit integer";
                return out;
            }
            out.values.emplace(key, static_cast<int>(raw.get<std::int64_t>()));
        } else if (type == "float") {
            auto f = FloatFromJson(raw);
            if (!f) {
                out.problem = where + " is not a float";
                return out;
            }
            out.values.emplace(key, *f);
        } else if (type == "string") {
            if (!raw.is_string()) {
                out.problem = where + " is not a string";
                return out;
            }
            out.values.emplace(key, raw.get<std::string>());
        } else if (type == "bytes") {
            auto bytes = raw.is_string() ? FromHex(raw.get_ref<const std::string&>()) : std::nullopt;
            if (!bytes) {
                out.problem = where + " is not lower-case hex";
                return out;
            }
            // Bytes become an ordinary std::string value, so GetString reads them like any text;
            // the split into two types exists only in the file.
            out.values.emplace(key, std::move(*bytes));
        } else {
            // An unknown type is an error rather than skipped, because a skipped value would
            // vanish from the file at the next Save().
            out.problem = where + " has the unknown type \"" + type + "\"";
            return out;
        }
    }
    return out;
}

}  // namespace

SettingsStore::SettingsStore(fs::path file, WallClock clock)
    : _file(std::move(file)), _clock(std::move(clock)) {
    // Calling an empty std::function throws, so a null clock is replaced here and Load can call it
    // without a check.
    if (!_clock) _clock = [] { return std::chrono::system_clock::now(); };
}

bool SettingsStore::HasKey(std::string_view key) const {
    // The map's transparent std::less<> lets a string_view be looked up without building a
    // std::string.
    return _values.find(key) != _values.end();
}

int SettingsStore::GetInt(std::string_view key, int defaultValue) const {
    auto it = _values.find(key);
    if (it == _values.end()) return defaultValue;
    const int* value = std::get_if<int>(&it->second);
    return value ? *value : defaultValue;
}

float SettingsStore::GetFloat(std::string_view key, float defaultValue) const {
    auto it = _values.find(key);
    if (it == _values.end()) return defaultValue;
    // The stored type must match exactly; an int is not converted, so a key set to the int 3
    // answers the default here.
    const float* value = std::get_if<float>(&it->second);
    return value ? *value : defaultValue;
}

std::string SettingsStore::GetString(std::string_view key, std::string_view defaultValue) const {
    auto it = _values.find(key);
    if (it == _values.end()) return std::string(defaultValue);
    const std::string* value = std::get_if<std::string>(&it->second);
    return value ? *value : std::string(defaultValue);
}

bool SettingsStore::AcceptKey(std::string_view key) const {
    // Keys are names chosen in code; one that is not UTF-8 could not be written to the file.
    if (varn::utf8::IsValid(key)) return true;
    // A negated string literal is false, so this stops debug builds. With NDEBUG the key is logged
    // and the calling setter leaves the store unchanged.
    assert(!"SettingsStore: keys must be valid UTF-8");
    std::cerr << "SettingsStore: ignored a key that is not valid UTF-8\n";
    return false;
}

void SettingsStore::SetInt(std::string_view key, int value) {
    if (!AcceptKey(key)) return;
    _values.insert_or_assign(std::string(key), value);
}

void SettingsStore::SetFloat(std::string_view key, float value) {
    if (!AcceptKey(key)) return;
    _values.insert_or_assign(std::string(key), value);
}

void SettingsStore::SetString(std::string_view key, std::string value) {
    if (!AcceptKey(key)) return;
    _values.insert_or_assign(std::string(key), std::move(value));
}

void SettingsStore::DeleteKey(std::string_view key) {
    if (auto it = _values.find(key); it != _values.end()) _values.erase(it);
}

void SettingsStore::DeleteAll() {
    _values.clear();
}

std::vector<std::string> SettingsStore::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(_values.size());
    for (const auto& [key, value] : _values) keys.push_back(key);
    return keys;
}

std::string SettingsStore::Serialize() const {
    // Starting from an explicit object makes an empty store write {}; a default json would be
    // null, which ParseDocument refuses.
    json values = json::object();
    for (const auto& [key, value] : _values) {
        if (const int* i = std::get_if<int>(&value)) {
            values[key] = {{"int", *i}};
        } else if (const float* f = std::get_if<float>(&value)) {
            values[key] = {{"float", FloatToJson(*f)}};
        } else {
            const auto& s = std::get<std::string>(value);
            // JSON strings are UTF-8; other bytes are kept exactly, as hex.
            if (varn::utf8::IsValid(s))
                values[key] = {{"string", s}};
            else
                values[key] = {{"bytes", ToHex(s)}};
        }
    }
    json doc = {{"format", kFormat}, {"version", kVersion}, {"values", std::move(values)}};
    // dump() throws on text that is not UTF-8. AcceptKey for the keys and the hex form for the
    // values keep such bytes out of the document.
    return doc.dump(2) + "\n";
}

varn::Status SettingsStore::Save() {
    // Checked before anything is written; the reason stays until the next Load() clears it.
    if (!_saveBlockedReason.empty())
        return MakePlatformError(PlatformError::Io,
                                 "not saving preferences over " + _file.string() + ": " + _saveBlockedReason);
    // Mode 0600 lets only the file's owner read and write it.
    return fileio::WriteFileAtomically(_file, Serialize(), 0600);
}

varn::Status SettingsStore::Load() {
    // Both are cleared first, so every failure below leaves an empty store, and a later Load()
    // that succeeds allows saving again.
    _values.clear();
    _saveBlockedReason.clear();
    auto text = fileio::ReadFile(_file, kMaxFileBytes);
    std::string problem;
    if (!text) {
        // A first run has no file yet; saving stays allowed, so the next Save() can create it.
        if (text.error().code == static_cast<int>(PlatformError::NotFound)) return varn::Success();
        if (text.error().code != static_cast<int>(PlatformError::Damaged)) {
            _saveBlockedReason =
                "it could not be read (" + text.error().message + "); fix the file and restart";
            return MakePlatformError(PlatformError::Io, "cannot load preferences: " + text.error().message);
        }
        problem = text.error().message;
    } else {
        Parsed parsed = ParseDocument(text.value());
        if (parsed.problem.empty()) {
            _values = std::move(parsed.values);
            return varn::Success();
        }
        // The newer file is intact, so it is neither moved nor overwritten: saving is blocked and
        // the build that wrote it can still read it.
        if (parsed.tooNew) {
            _saveBlockedReason = parsed.problem;
            return MakePlatformError(PlatformError::Damaged,
                                     "cannot load preferences " + _file.string() + ": " + parsed.problem);
        }
        problem = parsed.problem;
    }

    // Once the damaged file has been moved, no block is set, so Save() can write a fresh file
    // under the original name even though Load() reports an error.
    auto aside = fileio::SetAside(_file, _clock());
    if (!aside) {
        // It stays where it is, so it must not be overwritten either.
        _saveBlockedReason = "it is damaged and could not be moved aside (" + aside.error().message + ")";
        return MakePlatformError(PlatformError::Damaged,
                                 "preferences file " + _file.string() + " is damaged (" + problem +
                                     ") and could not be moved aside: " + aside.error().message);
    }
    return MakePlatformError(PlatformError::Damaged, "preferences file " + _file.string() + " is damaged (" +
                                                         problem + "); it was set aside as " +
                                                         aside.value().string() +
                                                         " and the preferences start empty");
}

}  // namespace engine
