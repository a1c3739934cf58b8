// Label: text drawn in the node's rectangle: font, size, colour, alignment, word wrap, bold and
// italic, margins, and the rich-text subset of RichText (on by default). The parsed runs are
// cached until the text changes. Not a raycast target unless asked, so a caption never steals
// a tap from what lies beside or behind it (a label inside a button still reaches the button).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Color.h"
#include "engine/core/Vector.h"
#include "engine/ui/PointerHandler.h"
#include "engine/ui/RichText.h"

namespace engine {

enum class TextAlignment { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };
// The names layouts give the alignments.
extern const std::initializer_list<std::pair<std::string_view, TextAlignment>> kTextAlignmentNames;

class Label : public Behaviour, public RaycastTarget {
  public:
    const std::string& text() const { return _text; }
    void SetText(std::string text);
    const std::string& font() const { return _font; }
    void SetFont(std::string font) { _font = std::move(font); }
    float fontSize() const { return _fontSize; }
    void SetFontSize(float size) { _fontSize = size; }
    const Color& color() const { return _color; }
    void SetColor(const Color& color) { _color = color; }
    TextAlignment alignment() const { return _alignment; }
    void SetAlignment(TextAlignment alignment) { _alignment = alignment; }
    bool wrap() const { return _wrap; }
    void SetWrap(bool wrap) { _wrap = wrap; }
    bool bold() const { return _bold; }
    void SetBold(bool bold) { _bold = bold; }
    bool italic() const { return _italic; }
    void SetItalic(bool italic) { _italic = italic; }
    bool richText() const { return _richText; }
    void SetRichText(bool rich);
    bool autoSize() const { return _autoSize; }
    void SetAutoSize(bool value) { _autoSize = value; }
    // Left, top, right, bottom.
    const Vector4& margin() const { return _margin; }
    void SetMargin(const Vector4& margin) { _margin = margin; }
    bool raycastTarget() const { return _raycastTarget; }
    void SetRaycastTarget(bool value) { _raycastTarget = value; }

    // The text as runs (one plain run when rich text is off).
    const std::vector<TextRun>& runs() const;

    bool IsRaycastTarget() const override { return _raycastTarget; }
    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  private:
    std::string _text;
    std::string _font;
    float _fontSize = 24;
    Color _color = Color::Black();
    TextAlignment _alignment = TextAlignment::Center;
    bool _wrap = true;
    bool _bold = false;
    bool _italic = false;
    bool _richText = true;
    bool _autoSize = false;
    Vector4 _margin;
    bool _raycastTarget = false;
    mutable std::vector<TextRun> _runs;
    mutable bool _runsValid = false;
};

}  // namespace engine
