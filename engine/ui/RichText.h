// RichText: the label markup subset, parsed into styled runs. Tags:
//   <b>...</b>            bold
//   <size=N>...</size>    font size N (a positive number, up to 1000)
//   <color=#RRGGBB>, <color=#RRGGBBAA>, <color=name> ... </color>   (quotes around the value allowed)
//   <sprite=N>            inline sprite N of the label's sprite sheet
//   <br> and "\n"         line breaks ("\r\n" counts once, a lone "\r" is dropped)
// Tags nest; a closing tag ends the innermost open one of its kind. The parser never fails:
// an unknown tag, a tag with a bad value, a closing tag with nothing open or a '<' that does
// not start a tag is shown as plain text. Unclosed tags run to the end of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Color.h"

namespace engine {

struct TextRun {
    enum class Kind { Text, Sprite, LineBreak };
    Kind kind = Kind::Text;
    std::string text;
    bool bold = false;
    std::optional<float> size;
    std::optional<Color> color;
    int sprite = -1;

    friend bool operator==(const TextRun&, const TextRun&) = default;
};

class RichText {
  public:
    static std::vector<TextRun> Parse(std::string_view markup);
    // The text without markup (sprites dropped, line breaks as "\n").
    static std::string PlainText(std::string_view markup);
};

}  // namespace engine
