// Localization: the table of texts shown to the player, one row per key and one column per
// language, read from `localization/texts.json` of the assets:
//   {"languages": ["en", "fr", ...], "default": "en",
//    "texts": {"KEY": {"en": "...", "fr": "...", ...}, ...}}
// Every key must have a text in the default language; the other languages may be missing
// (or empty).
// Get() answers the current language's text, else the default language's; a key that is not
// in the table answers "[KEY]" (a warning in the log, once per key), so a missing text shows, never a blank.
// The current language is kept in the settings store under "varn.language" (written by
// SetLanguage, flushed when the store is), and onLanguageChanged tells localized labels to
// refresh. Main thread only.
#pragma once

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/Result.h"
#include "engine/core/Event.h"

namespace engine {

class Resources;
class SettingsStore;

class Localization {
  public:
    static constexpr const char* kTablePath = "localization/texts.json";
    static constexpr const char* kLanguageKey = "varn.language";

    Localization(Resources& resources, SettingsStore& settings);

    // Reads the table and the stored language (one that the table does not have gives the
    // default). On an error the table is left as it was and the error names the file and key.
    varn::Status Load();
    // The same from a table already parsed; `source` names it in errors.
    varn::Status LoadTable(const nlohmann::json& table, std::string_view source);

    const std::string& currentLanguage() const { return _current; }
    const std::string& defaultLanguage() const { return _default; }
    const std::vector<std::string>& languages() const { return _languages; }

    // Refuses a code the table does not have. Raises onLanguageChanged only on a change.
    varn::Status SetLanguage(std::string_view code);

    std::string Get(std::string_view key) const;
    bool Has(std::string_view key) const;

    // Raised with the new language code.
    Event<std::string> onLanguageChanged;

  private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    Resources& _resources;
    SettingsStore& _settings;
    std::vector<std::string> _languages;
    std::string _default;
    std::string _current;
    std::size_t _currentIndex = 0;
    std::size_t _defaultIndex = 0;
    // Per key, the text of each language in the order of _languages ("" when missing).
    std::unordered_map<std::string, std::vector<std::string>, StringHash, std::equal_to<>> _texts;
    mutable std::set<std::string, std::less<>> _reportedMissing;
};

}  // namespace engine
