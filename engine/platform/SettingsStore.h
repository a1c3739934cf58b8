// SettingsStore: the device's persistent key-value store (the game's local preferences).
// String keys; each value is typed: a 32-bit int, a float or a string. A read with the wrong
// type answers the caller's default, as a read of a missing key does.
//
// Changes live in memory until Save() flushes them; Save() replaces the file so that a crash
// or power cut at any moment leaves either the previous or the new contents on disk. Load()
// replaces the memory with the file; a damaged file is set aside as
// `<file>.damaged-<UTC timestamp>`, reported, and the store starts empty. The file format is
// described in docs/settings-store.md.
//
// Limits: one owner per file (no locking between processes), main thread only, and the whole
// file is rewritten on each Save() (it holds preferences, not bulk data; Load() refuses files
// over 64 MiB).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Result.h"

namespace engine {

class SettingsStore {
  public:
    static constexpr const char* kFileName = "preferences.json";
    static constexpr std::size_t kMaxFileBytes = 64u << 20;

    // The wall clock by default; it only dates a damaged file's new name.
    using WallClock = std::function<std::chrono::system_clock::time_point()>;

    explicit SettingsStore(std::filesystem::path file, WallClock clock = nullptr);

    const std::filesystem::path& file() const { return _file; }

    bool HasKey(std::string_view key) const;
    int GetInt(std::string_view key, int defaultValue = 0) const;
    float GetFloat(std::string_view key, float defaultValue = 0.0f) const;
    std::string GetString(std::string_view key, std::string_view defaultValue = {}) const;
    // A set replaces the key's value whatever type it had.
    void SetInt(std::string_view key, int value);
    void SetFloat(std::string_view key, float value);
    void SetString(std::string_view key, std::string value);
    void DeleteKey(std::string_view key);
    void DeleteAll();
    // Sorted by key.
    std::vector<std::string> Keys() const;

    // Writes every value to the file. Refused while the file could not be read by the last
    // Load() for a reason other than damage, so that a passing read error never gets the
    // player's data overwritten by an empty store.
    varn::Status Save();
    // Replaces the memory with the file's contents. A missing file is an empty store.
    varn::Status Load();

  private:
    using Value = std::variant<int, float, std::string>;

    std::string Serialize() const;
    bool AcceptKey(std::string_view key) const;

    std::filesystem::path _file;
    WallClock _clock;
    std::map<std::string, Value, std::less<>> _values;
    std::string _saveBlockedReason;
};

}  // namespace engine
