// LayoutGroup: places the active children of its node, so that lists and tables need no code.
// Children are anchored to the group's top-left corner and given positions (and, where the
// group controls them, sizes) inside the padding. A child's size along an axis is, in order:
// its LayoutElement's preferred size, its minimum size, its present size.
//
//   LinearLayoutGroup  (registered as VerticalLayoutGroup and HorizontalLayoutGroup) one row or
//                      column with spacing; childAlignment places the run inside the group;
//                      childControlWidth/Height set the children's sizes, and with
//                      childForceExpand the cross axis fills the group.
//   TableLayoutGroup   rows of cells, left to right: one width per column (columnWidths), row
//                      heights the tallest cell of the row but at least minimumRowHeight.
//
// A ContentSizeFitter on the same node makes the node itself as large as its laid-out
// children want (the content of a scroll view). Layout runs when the group is enabled, in
// LateUpdate, and on Rebuild(); nested groups are rebuilt first, so one pass settles them all.
#pragma once

#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Vector.h"
#include "engine/ui/Label.h"

namespace engine {

class LayoutGroup : public Behaviour {
  public:
    // Left, top, right, bottom.
    const Vector4& padding() const { return _padding; }
    void SetPadding(const Vector4& padding) { _padding = padding; }
    TextAlignment childAlignment() const { return _alignment; }
    void SetChildAlignment(TextAlignment alignment) { _alignment = alignment; }

    // Places the children now.
    void Rebuild();
    // The size the group wants for its children, padding included.
    Vector2 PreferredSize();

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  protected:
    void OnEnable() override { Rebuild(); }
    void LateUpdate() override { Rebuild(); }

    struct Item {
        Node* node;
        Vector2 preferred;  // what the child wants, in the group's units
        Vector2 present;    // its size now
    };
    std::vector<Item> Items();
    Vector2 Inner() const;  // the group's size inside the padding
    // Puts a child's top-left corner at (x, y) from the group's top-left, with the given size.
    static void Place(Node& child, float x, float y, Vector2 size);
    // Lays out and answers the size used by the children (padding not included).
    virtual Vector2 Arrange(const std::vector<Item>& items, bool apply) = 0;
    Vector2 AlignmentFactors() const;

  private:
    Vector4 _padding;
    TextAlignment _alignment = TextAlignment::TopLeft;
};

enum class LayoutAxis { Horizontal, Vertical };

class LinearLayoutGroup : public LayoutGroup {
  public:
    explicit LinearLayoutGroup(LayoutAxis axis = LayoutAxis::Vertical) : _axis(axis) {}
    LayoutAxis axis() const { return _axis; }
    float spacing() const { return _spacing; }
    void SetSpacing(float spacing) { _spacing = spacing; }
    void SetChildControl(bool width, bool height) { _controlWidth = width, _controlHeight = height; }
    void SetChildForceExpand(bool width, bool height) { _expandWidth = width, _expandHeight = height; }

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  protected:
    Vector2 Arrange(const std::vector<Item>& items, bool apply) override;

  private:
    LayoutAxis _axis;
    float _spacing = 0;
    bool _controlWidth = false;
    bool _controlHeight = false;
    bool _expandWidth = false;
    bool _expandHeight = false;
};

class VerticalLayoutGroup : public LinearLayoutGroup {
  public:
    VerticalLayoutGroup() : LinearLayoutGroup(LayoutAxis::Vertical) {}
};

class HorizontalLayoutGroup : public LinearLayoutGroup {
  public:
    HorizontalLayoutGroup() : LinearLayoutGroup(LayoutAxis::Horizontal) {}
};

class TableLayoutGroup : public LayoutGroup {
  public:
    const std::vector<float>& columnWidths() const { return _columnWidths; }
    void SetColumnWidths(std::vector<float> widths) { _columnWidths = std::move(widths); }
    float columnSpacing() const { return _columnSpacing; }
    void SetColumnSpacing(float v) { _columnSpacing = v; }
    float rowSpacing() const { return _rowSpacing; }
    void SetRowSpacing(float v) { _rowSpacing = v; }
    float minimumRowHeight() const { return _minimumRowHeight; }
    void SetMinimumRowHeight(float v) { _minimumRowHeight = v; }

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  protected:
    Vector2 Arrange(const std::vector<Item>& items, bool apply) override;

  private:
    std::vector<float> _columnWidths{100};
    float _columnSpacing = 0;
    float _rowSpacing = 0;
    float _minimumRowHeight = 0;
};

enum class FitMode { Unconstrained, PreferredSize };

class ContentSizeFitter : public Behaviour {
  public:
    FitMode horizontalFit() const { return _horizontal; }
    void SetHorizontalFit(FitMode mode) { _horizontal = mode; }
    FitMode verticalFit() const { return _vertical; }
    void SetVerticalFit(FitMode mode) { _vertical = mode; }

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  private:
    FitMode _horizontal = FitMode::Unconstrained;
    FitMode _vertical = FitMode::Unconstrained;
};

}  // namespace engine
