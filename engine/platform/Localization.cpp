/*
 * Turns a JSON table into rows of texts with one column per language, then answers lookups by key
 * and column number. Load reads the JSON through the resources and hands it to LoadTable, which
 * checks all of it before replacing any member. Get then picks the current column, falling back to
 * the default one. SetLanguage moves the current column, stores the choice in the settings and
 * raises the event. Before the first successful load there are no languages or rows, so
 * SetLanguage refuses every code and Get answers bracketed keys.
 */
#include "engine/platform/Localization.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/platform/PlatformError.h"
#include "engine/platform/Resources.h"
#include "engine/platform/SettingsStore.h"

namespace engine {

// Both arguments are kept by reference and must outlive this object. Nothing is read until Load or
// LoadTable is called.
Localization::Localization(Resources& resources, SettingsStore& settings)
    : _resources(resources), _settings(settings) {}

varn::Status Localization::Load() {
    auto table = _resources.LoadJson(kTablePath);
    if (!table) return table.error();
    return LoadTable(table.value(), (_resources.root() / kTablePath).string());
}

varn::Status Localization::LoadTable(const nlohmann::json& table, std::string_view source) {
    auto fail = [&](const std::string& why) {
        return MakePlatformError(PlatformError::Damaged,
                                 "localization table " + std::string(source) + ": " + why);
    };
    if (!table.is_object()) return fail("the top level is not an object");

    auto languagesIt = table.find("languages");
    if (languagesIt == table.end() || !languagesIt->is_array() || languagesIt->empty())
        return fail("\"languages\" is not a non-empty array of language codes");
    std::vector<std::string> languages;
    for (const auto& code : *languagesIt) {
        if (!code.is_string() || code.get_ref<const std::string&>().empty())
            return fail("\"languages\" holds something that is not a language code");
        const auto& text = code.get_ref<const std::string&>();
        // A repeated code would leave a column that indexOf can never reach, since it stops at the
        // first match.
        if (std::ranges::find(languages, text) != languages.end())
            return fail("\"languages\" lists \"" + text + "\" twice");
        languages.push_back(text);
    }
    // Searches the list just parsed, not _languages, which still belongs to the previous table.
    // The position found is the column number in each row.
    auto indexOf = [&](std::string_view code) -> std::ptrdiff_t {
        auto it = std::ranges::find(languages, code);
        return it == languages.end() ? -1 : it - languages.begin();
    };

    auto defaultIt = table.find("default");
    if (defaultIt == table.end() || !defaultIt->is_string())
        return fail("\"default\" is not a language code");
    const std::string defaultCode = defaultIt->get<std::string>();
    const std::ptrdiff_t defaultIndex = indexOf(defaultCode);
    if (defaultIndex < 0) return fail("the default language \"" + defaultCode + "\" is not in \"languages\"");

    auto textsIt = table.find("texts");
    if (textsIt == table.end() || !textsIt->is_object()) return fail("\"texts\" is not an object");
    std::unordered_map<std::string, std::vector<std::string>, StringHash, std::equal_to<>> texts;
    for (const auto& [key, row] : textsIt->items()) {
        const std::string where = "key \"" + key + "\"";
        if (!row.is_object()) return fail(where + " is not an object of texts by language");
        // Starts with an empty text per language, so omitted ones stay "". With languages en, fr,
        // de, a row holding only de "Ja" and en "Yes" becomes "Yes", "", "Ja".
        std::vector<std::string> columns(languages.size());
        for (const auto& [code, text] : row.items()) {
            const std::ptrdiff_t index = indexOf(code);
            if (index < 0) return fail(where + ": language \"" + code + "\" is not in \"languages\"");
            if (!text.is_string()) return fail(where + ": the \"" + code + "\" text is not a string");
            columns[static_cast<std::size_t>(index)] = text.get<std::string>();
        }
        // Get relies on this check: its fallback column is never empty.
        if (columns[static_cast<std::size_t>(defaultIndex)].empty())
            return fail(where + " has no text in the default language \"" + defaultCode + "\"");
        texts.emplace(key, std::move(columns));
    }

    // Nothing below can return an error, so rows, language order and indices change together.
    // Mixing old rows with new indices could read past a row's end.
    _languages = std::move(languages);
    _default = defaultCode;
    _defaultIndex = static_cast<std::size_t>(defaultIndex);
    _texts = std::move(texts);
    _reportedMissing.clear();

    // An unknown stored code selects the default for now but is not overwritten in the settings.
    const std::string stored = _settings.GetString(kLanguageKey, _default);
    auto storedIt = std::ranges::find(_languages, stored);
    // Set directly: loading is not a change the labels must hear about.
    _currentIndex = storedIt != _languages.end() ? static_cast<std::size_t>(storedIt - _languages.begin())
                                                 : _defaultIndex;
    _current = _languages[_currentIndex];
    return varn::Success();
}

varn::Status Localization::SetLanguage(std::string_view code) {
    auto it = std::ranges::find(_languages, code);
    if (it == _languages.end()) {
        std::string known;
        for (const auto& language : _languages) known += (known.empty() ? "" : ", ") + language;
        return MakePlatformError(PlatformError::InvalidArgument,
                                 "unknown language \"" + std::string(code) + "\"; the table has: " +
                                     (known.empty() ? std::string("none (not loaded)") : known));
    }
    // Stored even when the language is already current, which replaces a stored code that loading
    // had to ignore.
    _settings.SetString(kLanguageKey, std::string(code));
    if (*it == _current) return varn::Success();
    _currentIndex = static_cast<std::size_t>(it - _languages.begin());
    _current = *it;
    // Raised last, so a handler calling Get already receives texts in the new language.
    onLanguageChanged.Raise(_current);
    return varn::Success();
}

std::string Localization::Get(std::string_view key) const {
    if (auto it = _texts.find(key); it != _texts.end()) {
        // In range without a check, because LoadTable gives every row one column per language.
        const std::string& text = it->second[_currentIndex];
        return text.empty() ? it->second[_defaultIndex] : text;
    }
    // The insertion succeeds only the first time a key is missed, which limits the warning to once
    // until another table is loaded.
    if (_reportedMissing.insert(std::string(key)).second)
        Log::Warning("localization: no text for key \"" + std::string(key) + "\"");
    return "[" + std::string(key) + "]";
}

// True even when the current language lacks the text and Get would fall back; an absent key logs
// nothing here.
bool Localization::Has(std::string_view key) const {
    return _texts.find(key) != _texts.end();
}

}  // namespace engine
