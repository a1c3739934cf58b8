/*
 * Holds a label's text state and turns the text into drawable runs on demand. SetText and
 * SetRichText only mark the cached runs stale; the next runs() call builds them again, so several
 * changes in a row cost one parse. Layout data passes through Deserialize and Serialize under the
 * same keys.
 */
#include "engine/ui/Label.h"

#include "engine/core/Fields.h"

namespace engine {

// Read in both directions: Deserialize turns a name into a value and Serialize a value into its
// name, so an alignment missing here would be written as an empty string.
const std::initializer_list<std::pair<std::string_view, TextAlignment>> kTextAlignmentNames = {
    {"TopLeft", TextAlignment::TopLeft},        {"Top", TextAlignment::Top},
    {"TopRight", TextAlignment::TopRight},      {"Left", TextAlignment::Left},
    {"Center", TextAlignment::Center},          {"Right", TextAlignment::Right},
    {"BottomLeft", TextAlignment::BottomLeft},  {"Bottom", TextAlignment::Bottom},
    {"BottomRight", TextAlignment::BottomRight}};

void Label::SetText(std::string text) {
    // Equal text keeps the cached runs, so setting the same caption again costs no parse.
    if (text == _text) return;
    _text = std::move(text);
    _runsValid = false;
}

void Label::SetRichText(bool rich) {
    _richText = rich;
    _runsValid = false;
}

const std::vector<TextRun>& Label::runs() const {
    if (!_runsValid) {
        if (_richText) {
            _runs = RichText::Parse(_text);
        } else {
            _runs.clear();
            // Empty text gives no runs at all, not one empty run.
            if (!_text.empty())
                _runs.push_back(TextRun{TextRun::Kind::Text, _text, false, std::nullopt, std::nullopt, -1});
        }
        _runsValid = true;
    }
    return _runs;
}

void Label::Deserialize(Fields& fields) {
    SetText(fields.Get("text", _text));
    _font = fields.Get("font", _font);
    const float size = fields.Get("fontSize", _fontSize);
    if (size <= 0 || size > 1000) fields.Fail("fontSize", "expected a size above 0, up to 1000");
    _fontSize = size;
    _color = fields.Get("color", _color);
    _alignment = fields.GetEnum("alignment", _alignment, kTextAlignmentNames);
    _wrap = fields.Get("wrap", _wrap);
    _bold = fields.Get("bold", _bold);
    _italic = fields.Get("italic", _italic);
    // Through the setter, because the mode can change while the text stays the same, and the
    // cached runs depend on both.
    SetRichText(fields.Get("richText", _richText));
    _autoSize = fields.Get("autoSize", _autoSize);
    _margin = fields.Get("margin", _margin);
    _raycastTarget = fields.Get("raycastTarget", _raycastTarget);
}

nlohmann::json Label::Serialize() const {
    std::string alignment;
    for (const auto& [name, value] : kTextAlignmentNames)
        if (value == _alignment) alignment = name;
    return {{"text", _text},
            {"font", _font},
            {"fontSize", _fontSize},
            {"color", ToJson(_color)},
            {"alignment", alignment},
            {"wrap", _wrap},
            {"bold", _bold},
            {"italic", _italic},
            {"richText", _richText},
            {"autoSize", _autoSize},
            {"margin", ToJson(_margin)},
            {"raycastTarget", _raycastTarget}};
}

}  // namespace engine
