/*
 * Measures a node's children and places them in a line or a table. Rebuild drives it: Items
 * settles nested groups and collects the children's sizes, Arrange measures them without moving
 * anything if a ContentSizeFitter must size the node first, and a second Arrange then places them.
 * Positions are worked out with y down from the group's top-left corner, and Place alone converts
 * them to anchored positions. The subclasses differ in Arrange and in their own settings.
 */
#include "engine/ui/LayoutGroup.h"

#include <algorithm>
#include <numeric>

#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "engine/ui/LayoutElement.h"

namespace engine {

namespace {

const std::initializer_list<std::pair<std::string_view, FitMode>> kFitModes = {
    {"Unconstrained", FitMode::Unconstrained}, {"PreferredSize", FitMode::PreferredSize}};

// The first match wins; a value absent from the table gives an empty string.
template <typename E>
std::string NameOf(E value, std::initializer_list<std::pair<std::string_view, E>> names) {
    for (const auto& [name, member] : names)
        if (member == value) return std::string(name);
    return {};
}

// Answers the first enabled component of the type, or null. A disabled LayoutElement, nested group
// or fitter therefore counts as absent.
template <typename T>
T* EnabledOn(const Node& node) {
    for (T* c : node.GetComponents<T>())
        if (c->enabled()) return c;
    return nullptr;
}

}  // namespace

// --- LayoutGroup

std::vector<LayoutGroup::Item> LayoutGroup::Items() {
    std::vector<Item> items;
    for (const auto& child : node().children()) {
        // A skipped child takes no space and no spacing either, since the gaps are counted from
        // the items collected here.
        if (!child->activeSelf() || child->IsDestroyed()) continue;
        const LayoutElement* element = EnabledOn<LayoutElement>(*child);
        if (element && element->ignoreLayout()) continue;
        // Must come before LocalSize is read: a fitter on the child may change its size during
        // this call. Children with ignoreLayout were skipped above, so their groups are not
        // rebuilt from here.
        if (LayoutGroup* inner = EnabledOn<LayoutGroup>(*child)) inner->Rebuild();
        const Vector2 present = child->LocalSize();
        Vector2 preferred = present;
        if (element) {
            // Zero counts as set. The minimum is a fallback and not a floor: preferred 40 with
            // minimum 60 gives 40.
            if (element->preferredWidth() >= 0)
                preferred.x = element->preferredWidth();
            else if (element->minWidth() >= 0)
                preferred.x = element->minWidth();
            if (element->preferredHeight() >= 0)
                preferred.y = element->preferredHeight();
            else if (element->minHeight() >= 0)
                preferred.y = element->minHeight();
        }
        items.push_back({child.get(), preferred, present});
    }
    return items;
}

Vector2 LayoutGroup::Inner() const {
    const Vector2 size = node().LocalSize();
    // Padding wider than the node leaves no room instead of a negative size: width 100 with 60
    // left and 50 right gives 0.
    return {std::max(0.0f, size.x - _padding.x - _padding.z),
            std::max(0.0f, size.y - _padding.y - _padding.w)};
}

void LayoutGroup::Place(Node& child, float x, float y, Vector2 size) {
    RectTransform& r = child.rect();
    // Both anchors on the top-left corner make sizeDelta the child's whole size. The anchored
    // position is that of the pivot, with y up, hence the pivot terms and the minus sign: a 100 by
    // 40 child at (10, 20) with its pivot in the middle gets (60, -40).
    r.anchorMin = r.anchorMax = {0, 1};
    r.sizeDelta = size;
    r.anchoredPosition = {x + size.x * r.pivot.x, -(y + size.y * (1 - r.pivot.y))};
}

// The share of the free space that goes before the children, from the left and from the top: 0
// puts them at the start, 0.5 in the middle, 1 at the end.
Vector2 LayoutGroup::AlignmentFactors() const {
    switch (_alignment) {
        case TextAlignment::TopLeft:
            return {0, 0};
        case TextAlignment::Top:
            return {0.5f, 0};
        case TextAlignment::TopRight:
            return {1, 0};
        case TextAlignment::Left:
            return {0, 0.5f};
        case TextAlignment::Center:
            return {0.5f, 0.5f};
        case TextAlignment::Right:
            return {1, 0.5f};
        case TextAlignment::BottomLeft:
            return {0, 1};
        case TextAlignment::Bottom:
            return {0.5f, 1};
        case TextAlignment::BottomRight:
            return {1, 1};
    }
    return {0, 0};
}

// Leaves the direct children where they are, but Items still rebuilds the groups nested in them.
Vector2 LayoutGroup::PreferredSize() {
    const Vector2 used = Arrange(Items(), false);
    return {used.x + _padding.x + _padding.z, used.y + _padding.y + _padding.w};
}

void LayoutGroup::Rebuild() {
    if (!node().parent() && !node().scene()) return;  // a detached top node has nothing to fill
    auto items = Items();
    if (const auto* fitter = EnabledOn<ContentSizeFitter>(node())) {
        // Both axes are measured before either is resized, and the node gets its new size before
        // the placing pass, because Arrange reads the node's size through Inner.
        const Vector2 used = Arrange(items, false);
        if (fitter->horizontalFit() == FitMode::PreferredSize)
            node().SetSizeWithCurrentAnchors(0, used.x + _padding.x + _padding.z);
        if (fitter->verticalFit() == FitMode::PreferredSize)
            node().SetSizeWithCurrentAnchors(1, used.y + _padding.y + _padding.w);
    }
    Arrange(items, true);
}

void LayoutGroup::Deserialize(Fields& fields) {
    _padding = fields.Get("padding", _padding);
    _alignment = fields.GetEnum("childAlignment", _alignment, kTextAlignmentNames);
}

nlohmann::json LayoutGroup::Serialize() const {
    return {{"padding", ToJson(_padding)}, {"childAlignment", NameOf(_alignment, kTextAlignmentNames)}};
}

// --- LinearLayoutGroup

Vector2 LinearLayoutGroup::Arrange(const std::vector<Item>& items, bool apply) {
    const bool vertical = _axis == LayoutAxis::Vertical;
    const Vector2 inner = Inner();
    std::vector<Vector2> sizes;
    float total = 0;
    float cross = 0;
    for (const Item& item : items) {
        Vector2 size{_controlWidth ? item.preferred.x : item.present.x,
                     _controlHeight ? item.preferred.y : item.present.y};
        // Filling works only across the run and only on a controlled axis; along the run the
        // expand flag has no effect. The filled size comes from the group itself, so a fitter on
        // that axis finds the width the node already has: 80 inside plus 20 padding is 100 again.
        if (vertical && _controlWidth && _expandWidth) size.x = inner.x;
        if (!vertical && _controlHeight && _expandHeight) size.y = inner.y;
        sizes.push_back(size);
        total += vertical ? size.y : size.x;
        cross = std::max(cross, vertical ? size.x : size.y);
    }
    // One gap fewer than items: three rows of 20 with spacing 5 use 70. The check for empty keeps
    // the unsigned size() - 1 from wrapping.
    if (!items.empty()) total += _spacing * static_cast<float>(items.size() - 1);
    if (apply) {
        const Vector2 align = AlignmentFactors();
        const float mainSpace = vertical ? inner.y : inner.x;
        // Alignment moves the run as a whole: 100 of space and 70 used leave 30, so Center starts
        // at 15. A run that is too long starts at the padding and passes the far edge.
        float cursor = std::max(0.0f, mainSpace - total) * (vertical ? align.y : align.x);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Vector2 size = sizes[i];
            if (vertical) {
                // Across the run each child is aligned by itself, so children of different widths
                // do not share a left edge unless the factor is 0.
                const float x = padding().x + std::max(0.0f, inner.x - size.x) * align.x;
                Place(*items[i].node, x, padding().y + cursor, size);
                cursor += size.y + _spacing;
            } else {
                const float y = padding().y + std::max(0.0f, inner.y - size.y) * align.y;
                Place(*items[i].node, padding().x + cursor, y, size);
                cursor += size.x + _spacing;
            }
        }
    }
    return vertical ? Vector2{cross, total} : Vector2{total, cross};
}

void LinearLayoutGroup::Deserialize(Fields& fields) {
    LayoutGroup::Deserialize(fields);
    _spacing = fields.Get("spacing", _spacing);
    _controlWidth = fields.Get("childControlWidth", _controlWidth);
    _controlHeight = fields.Get("childControlHeight", _controlHeight);
    _expandWidth = fields.Get("childForceExpandWidth", _expandWidth);
    _expandHeight = fields.Get("childForceExpandHeight", _expandHeight);
}

nlohmann::json LinearLayoutGroup::Serialize() const {
    // The axis is not written: VerticalLayoutGroup and HorizontalLayoutGroup fix it in their
    // constructors.
    nlohmann::json out = LayoutGroup::Serialize();
    out["spacing"] = _spacing;
    out["childControlWidth"] = _controlWidth;
    out["childControlHeight"] = _controlHeight;
    out["childForceExpandWidth"] = _expandWidth;
    out["childForceExpandHeight"] = _expandHeight;
    return out;
}

// --- TableLayoutGroup

Vector2 TableLayoutGroup::Arrange(const std::vector<Item>& items, bool apply) {
    std::vector<float> widths = _columnWidths;
    // Without column widths the table is one column as wide as the group's inside. This also keeps
    // the divisor below from being zero.
    if (widths.empty()) widths.push_back(Inner().x);
    const std::size_t columns = widths.size();
    // Rounds up, so a partly filled row counts: 7 items in 3 columns make 3 rows, and no items
    // make none.
    const std::size_t rows = (items.size() + columns - 1) / columns;
    std::vector<float> heights(rows, _minimumRowHeight);
    for (std::size_t i = 0; i < items.size(); ++i)
        heights[i / columns] = std::max(heights[i / columns], items[i].preferred.y);
    if (apply) {
        float y = padding().y;
        for (std::size_t row = 0; row < rows; ++row) {
            float x = padding().x;
            // The second condition ends the last row early when the items run out.
            for (std::size_t col = 0; col < columns && row * columns + col < items.size(); ++col) {
                // A cell takes the whole column width and row height. Of the child's wishes only
                // the preferred height matters, through the row's height.
                Place(*items[row * columns + col].node, x, y, {widths[col], heights[row]});
                x += widths[col] + _columnSpacing;
            }
            y += heights[row] + _rowSpacing;
        }
    }
    // All columns count, even those that no item reaches, so the width does not depend on the
    // number of items.
    const float width = std::accumulate(widths.begin(), widths.end(), 0.0f) +
                        _columnSpacing * static_cast<float>(columns - 1);
    float height = std::accumulate(heights.begin(), heights.end(), 0.0f);
    // An empty table has no rows, and rows - 1 would wrap.
    if (rows > 0) height += _rowSpacing * static_cast<float>(rows - 1);
    return {width, height};
}

void TableLayoutGroup::Deserialize(Fields& fields) {
    LayoutGroup::Deserialize(fields);
    _columnWidths = fields.Get("columnWidths", _columnWidths);
    for (float w : _columnWidths)
        if (w < 0) fields.Fail("columnWidths", "column widths are never negative");
    _columnSpacing = fields.Get("columnSpacing", _columnSpacing);
    _rowSpacing = fields.Get("rowSpacing", _rowSpacing);
    _minimumRowHeight = fields.Get("minimumRowHeight", _minimumRowHeight);
}

nlohmann::json TableLayoutGroup::Serialize() const {
    nlohmann::json out = LayoutGroup::Serialize();
    out["columnWidths"] = _columnWidths;
    out["columnSpacing"] = _columnSpacing;
    out["rowSpacing"] = _rowSpacing;
    out["minimumRowHeight"] = _minimumRowHeight;
    return out;
}

// --- ContentSizeFitter, LayoutElement

void ContentSizeFitter::Deserialize(Fields& fields) {
    // The fitter only stores the modes; LayoutGroup::Rebuild reads them from the group's own node
    // and does the sizing.
    _horizontal = fields.GetEnum("horizontalFit", _horizontal, kFitModes);
    _vertical = fields.GetEnum("verticalFit", _vertical, kFitModes);
}

nlohmann::json ContentSizeFitter::Serialize() const {
    return {{"horizontalFit", NameOf(_horizontal, kFitModes)}, {"verticalFit", NameOf(_vertical, kFitModes)}};
}

void LayoutElement::Deserialize(Fields& fields) {
    _minWidth = fields.Get("minWidth", _minWidth);
    _minHeight = fields.Get("minHeight", _minHeight);
    _preferredWidth = fields.Get("preferredWidth", _preferredWidth);
    _preferredHeight = fields.Get("preferredHeight", _preferredHeight);
    _ignoreLayout = fields.Get("ignoreLayout", _ignoreLayout);
}

nlohmann::json LayoutElement::Serialize() const {
    // Sizes that are not set are written as their negative values, and so read back as not set.
    return {{"minWidth", _minWidth},
            {"minHeight", _minHeight},
            {"preferredWidth", _preferredWidth},
            {"preferredHeight", _preferredHeight},
            {"ignoreLayout", _ignoreLayout}};
}

}  // namespace engine
