// InputField: a line of text the player types into. A pointer down on it gives it the focus
// (onSelect), typed or pasted text is inserted at the caret, Backspace/Delete/arrows/Home/End
// edit and move the caret, Enter or a tap elsewhere ends editing (onEndEdit). onValueChanged
// tells every change of the text.
//
// Text is UTF-8 and the caret and characterLimit count characters (code points), never bytes;
// invalid UTF-8 from outside is dropped, and so are control characters (a line field takes no
// line breaks). contentType filters what may be typed: digits for IntegerNumber and Pin (a
// leading '-' for IntegerNumber), one '.' more for DecimalNumber, ASCII letters and digits for
// Alphanumeric, address characters for EmailAddress; Password only masks the shown text.
#pragma once

#include <string>

#include "engine/core/Event.h"
#include "engine/ui/Selectable.h"

namespace engine {

enum class ContentType {
    Standard,
    Autocorrected,
    IntegerNumber,
    DecimalNumber,
    Alphanumeric,
    Name,
    EmailAddress,
    Password,
    Pin,
};

class InputField : public Selectable, public TextReceiver {
  public:
    const std::string& text() const { return _text; }
    // Cut to the limit (and cleaned of invalid UTF-8 and control characters), then notified.
    void SetText(std::string text);
    void SetTextWithoutNotify(std::string text);
    const std::string& placeholder() const { return _placeholder; }
    void SetPlaceholder(std::string text) { _placeholder = std::move(text); }
    int characterLimit() const { return _characterLimit; }
    void SetCharacterLimit(int limit);
    ContentType contentType() const { return _contentType; }
    void SetContentType(ContentType type) { _contentType = type; }
    bool isFocused() const { return _focused; }
    // In characters from the start.
    int caretPosition() const { return _caret; }
    void SetCaretPosition(int position);
    // What the renderer shows: the text (masked for passwords), or nothing when empty.
    std::string displayText() const;
    int length() const;

    void ActivateInputField();
    void DeactivateInputField();

    Event<const std::string&> onValueChanged;
    Event<const std::string&> onEndEdit;
    Event<const std::string&> onSelect;

    void OnFocus() override;
    void OnBlur() override;
    void OnText(std::string_view utf8) override;
    void OnKey(Key key) override;

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  private:
    void Replace(std::u32string next, int caret, bool notify);
    bool Accepts(char32_t c, const std::u32string& current, std::size_t at) const;

    std::string _text;
    std::string _placeholder;
    int _characterLimit = 0;
    ContentType _contentType = ContentType::Standard;
    bool _focused = false;
    int _caret = 0;
};

}  // namespace engine
