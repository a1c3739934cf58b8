/*
 * Edits UTF-8 text by decoding it to code points, changing those and encoding the result again.
 * Typed text comes in through OnText, editing keys through OnKey and program changes through
 * SetText; all of them end in Replace, which applies the limit, places the caret and raises the
 * change event. The caret counts code points, not bytes. Focus is requested through the host's
 * TextFocus slot, while _focused changes only in OnFocus and OnBlur.
 */
#include "engine/ui/InputField.h"

#include <algorithm>

#include "base/Utf8.h"
#include "engine/core/Fields.h"
#include "engine/core/Host.h"
#include "engine/ui/TextFocus.h"

namespace engine {

namespace {

const std::initializer_list<std::pair<std::string_view, ContentType>> kContentTypes = {
    {"Standard", ContentType::Standard},
    {"Autocorrected", ContentType::Autocorrected},
    {"IntegerNumber", ContentType::IntegerNumber},
    {"DecimalNumber", ContentType::DecimalNumber},
    {"Alphanumeric", ContentType::Alphanumeric},
    {"Name", ContentType::Name},
    {"EmailAddress", ContentType::EmailAddress},
    {"Password", ContentType::Password},
    {"Pin", ContentType::Pin}};

// Covers the ASCII controls, DEL and the range 0x80 to 0x9F. Tab and line breaks are among them,
// so they do not get into the text.
bool IsControl(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}
bool IsDigit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool IsAsciiLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// Decides whether `c` may be inserted into `current` at index `at`. For IntegerNumber with "12",
// '-' is accepted at 0 but refused at 1; for DecimalNumber "1.5" refuses a second '.'. Types not
// listed take anything but control characters.
bool InputField::Accepts(char32_t c, const std::u32string& current, std::size_t at) const {
    if (IsControl(c)) return false;
    switch (_contentType) {
        case ContentType::IntegerNumber:
            return IsDigit(c) || (c == '-' && at == 0 && current.find(U'-') == std::u32string::npos);
        case ContentType::DecimalNumber:
            return IsDigit(c) || (c == '-' && at == 0 && current.find(U'-') == std::u32string::npos) ||
                   (c == '.' && current.find(U'.') == std::u32string::npos);
        case ContentType::Pin:
            return IsDigit(c);
        case ContentType::Alphanumeric:
            return IsDigit(c) || IsAsciiLetter(c);
        case ContentType::EmailAddress:
            return IsDigit(c) || IsAsciiLetter(c) ||
                   std::u32string_view(U"!#$%&'*+-/=?^_`{|}~.@").find(c) != std::u32string_view::npos;
        default:
            return true;
    }
}

// Counts code points, so a two-byte letter counts as one. The text is decoded on each call.
int InputField::length() const {
    return static_cast<int>(varn::utf8::Decode(_text).size());
}

void InputField::SetCharacterLimit(int limit) {
    _characterLimit = std::max(0, limit);
    // Setting the same text again applies the new limit; if that shortens it, onValueChanged is
    // raised. 0 means no limit.
    SetText(_text);
}

void InputField::SetText(std::string text) {
    std::u32string chars = varn::utf8::Decode(text);
    // Only control characters are removed: the content type restricts typing, not text set by the
    // program.
    std::erase_if(chars, IsControl);
    const int caret = _caret;
    Replace(std::move(chars), caret, true);
}

void InputField::SetTextWithoutNotify(std::string text) {
    std::u32string chars = varn::utf8::Decode(text);
    std::erase_if(chars, IsControl);
    Replace(std::move(chars), _caret, false);
}

// With limit 3, "hello" and caret 5 become "hel" and caret 3. The limit must come first, since the
// caret is clamped to the shortened length.
void InputField::Replace(std::u32string next, int caret, bool notify) {
    if (_characterLimit > 0 && next.size() > static_cast<std::size_t>(_characterLimit))
        next.resize(static_cast<std::size_t>(_characterLimit));
    _caret = std::clamp(caret, 0, static_cast<int>(next.size()));
    std::string encoded = varn::utf8::Encode(next);
    // The caret has already moved, but unchanged text raises no event.
    if (encoded == _text) return;
    _text = std::move(encoded);
    // Raised last, so a handler sees the new text and caret.
    if (notify) onValueChanged.Raise(_text);
}

void InputField::SetCaretPosition(int position) {
    _caret = std::clamp(position, 0, length());
}

std::string InputField::displayText() const {
    // One star for each code point, so the caret index fits the masked text too.
    if (_contentType == ContentType::Password) return std::string(static_cast<std::size_t>(length()), '*');
    return _text;
}

void InputField::ActivateInputField() {
    // Without a host there is no focus to take, and the call does nothing.
    if (Host* h = host()) h->Slot<TextFocus>().Set(this);
}

void InputField::DeactivateInputField() {
    if (Host* h = host())
        if (TextFocus* focus = h->FindSlot<TextFocus>(); focus && focus->focused() == this)
            focus->Set(nullptr);
}

void InputField::OnFocus() {
    _focused = true;
    _caret = length();
    onSelect.Raise(_text);
}

void InputField::OnBlur() {
    // Limits onEndEdit to once per focus. The flag is cleared before the event, so a handler that
    // leads back here does not raise it again.
    if (!_focused) return;
    _focused = false;
    onEndEdit.Raise(_text);
}

void InputField::OnText(std::string_view utf8) {
    if (!interactable() || !_focused) return;
    std::u32string chars = varn::utf8::Decode(_text);
    std::size_t at = static_cast<std::size_t>(std::clamp(_caret, 0, static_cast<int>(chars.size())));
    // Each character is tested against the text as it stands after the earlier ones. Typing "a1-2"
    // into an empty IntegerNumber field gives "12": the letter is refused, and so is '-', as it
    // would land at index 1.
    for (char32_t c : varn::utf8::Decode(utf8)) {
        if (_characterLimit > 0 && chars.size() >= static_cast<std::size_t>(_characterLimit)) break;
        if (!Accepts(c, chars, at)) continue;
        chars.insert(chars.begin() + static_cast<std::ptrdiff_t>(at), c);
        ++at;
    }
    // One call for the whole batch, so pasted text raises a single change event.
    Replace(std::move(chars), static_cast<int>(at), true);
}

void InputField::OnKey(Key key) {
    if (!_focused) return;
    std::u32string chars = varn::utf8::Decode(_text);
    const int size = static_cast<int>(chars.size());
    // The caret sits between characters: Backspace removes the one at caret - 1, Delete the one at
    // caret. Moving the caret works even when the field is not interactable; erasing does not.
    int caret = std::clamp(_caret, 0, size);
    switch (key) {
        case Key::Backspace:
            if (caret > 0 && interactable()) {
                chars.erase(chars.begin() + caret - 1);
                Replace(std::move(chars), caret - 1, true);
            }
            return;
        case Key::Delete:
            if (caret < size && interactable()) {
                chars.erase(chars.begin() + caret);
                Replace(std::move(chars), caret, true);
            }
            return;
        case Key::Left:
            _caret = std::max(0, caret - 1);
            return;
        case Key::Right:
            _caret = std::min(size, caret + 1);
            return;
        case Key::Home:
            _caret = 0;
            return;
        case Key::End:
            _caret = size;
            return;
        case Key::Enter:
            DeactivateInputField();
            return;
        case Key::Escape:
            return;
    }
}

void InputField::Deserialize(Fields& fields) {
    Selectable::Deserialize(fields);
    _placeholder = fields.Get("placeholder", _placeholder);
    _characterLimit = fields.Get("characterLimit", _characterLimit);
    if (_characterLimit < 0) fields.Fail("characterLimit", "expected 0 (no limit) or more");
    _contentType = fields.GetEnum("contentType", _contentType, kContentTypes);
    // Must follow characterLimit, which it applies to the text. No change event is raised while
    // loading.
    SetTextWithoutNotify(fields.Get<std::string>("text", _text));
}

nlohmann::json InputField::Serialize() const {
    // Starts from the base class's fields, matching the order in Deserialize.
    nlohmann::json out = Selectable::Serialize();
    std::string type;
    for (const auto& [name, value] : kContentTypes)
        if (value == _contentType) type = name;
    out["text"] = _text;
    out["placeholder"] = _placeholder;
    out["characterLimit"] = _characterLimit;
    out["contentType"] = type;
    return out;
}

}  // namespace engine
