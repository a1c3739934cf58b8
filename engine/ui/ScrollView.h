// ScrollView: a viewport (this node) over a larger content node, moved by normalizedPosition:
// x 0 shows the left end and 1 the right end; y 1 shows the top and 0 the bottom. The content
// is expected to hang from the viewport's top-left corner (anchors and pivot at (0, 1)); its
// anchoredPosition is what scrolling changes. `content` is the path of the content node,
// relative to this node, resolved when the view wakes. A scroll over the view moves it, and so
// does a drag started on it or on anything inside it (the content follows the pointer).
#pragma once

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/ui/PointerHandler.h"

namespace engine {

class ScrollView : public Behaviour, public PointerHandler {
  public:
    Node* content() const { return _content.get(); }
    void SetContent(Node* content) { _content = content; }
    bool horizontal() const { return _horizontal; }
    void SetHorizontal(bool value) { _horizontal = value; }
    bool vertical() const { return _vertical; }
    void SetVertical(bool value) { _vertical = value; }
    float scrollSensitivity() const { return _sensitivity; }

    Vector2 normalizedPosition() const { return _normalized; }
    void SetNormalizedPosition(Vector2 position);
    float horizontalNormalizedPosition() const { return _normalized.x; }
    float verticalNormalizedPosition() const { return _normalized.y; }
    void SetHorizontalNormalizedPosition(float x) { SetNormalizedPosition({x, _normalized.y}); }
    void SetVerticalNormalizedPosition(float y) { SetNormalizedPosition({_normalized.x, y}); }

    Event<Vector2> onValueChanged;

    bool OnScroll(const PointerEvent& event, Vector2 delta) override;
    bool OnBeginDrag(const PointerEvent& event) override;
    void OnDrag(const PointerEvent& event, Vector2 delta) override;
    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  protected:
    void Awake() override;
    // How far the content can move (its size beyond the viewport's), in layout units.
    Vector2 Range() const;
    // Places the content for the current position; also after the content's size changed.
    void Apply();
    // After every Apply(), for views that lay out what the content shows.
    virtual void OnContentPlaced() {}
    const std::string& contentPath() const { return _contentPath; }

  private:
    std::string _contentPath;
    Handle<Node> _content;
    bool _horizontal = false;
    bool _vertical = true;
    float _sensitivity = 20;
    Vector2 _normalized{0, 1};
};

}  // namespace engine
