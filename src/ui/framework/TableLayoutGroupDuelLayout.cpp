/*
 * Turns one of two sets of integers from the layout into float measures and positions the child
 * nodes by them. OnEnable copies the set for the current orientation and marks the table dirty;
 * LateUpdate calls Rebuild while that flag is up. A change of children shows only after
 * MarkForRebuild or a direct Rebuild, a change of orientation only after the next enable.
 */
#include "src/ui/framework/TableLayoutGroupDuelLayout.h"

#include <algorithm>

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"
#include "src/player/Game.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(TableLayoutGroupDuelLayout);

namespace {

TableValues ReadValues(engine::Fields& fields, const char* key) {
    TableValues values;
    const nlohmann::json* raw = fields.Raw(key);
    if (!raw) return values;
    if (!raw->is_object())
        fields.Fail(key, "expected an object with columnSizes, columnSpace, rowSpace, rowHeight");
    engine::Fields inner(*raw, fields.context() + ": " + key);
    values.columnSizes = inner.Get("columnSizes", values.columnSizes);
    values.columnSpace = inner.Get("columnSpace", values.columnSpace);
    values.rowSpace = inner.Get("rowSpace", values.rowSpace);
    values.rowHeight = inner.Get("rowHeight", values.rowHeight);
    inner.Finish();
    for (int size : values.columnSizes)
        if (size < 0) fields.Fail(key, "column sizes are never negative");
    return values;
}

}  // namespace

void TableLayoutGroupDuelLayout::Deserialize(engine::Fields& fields) {
    portraitSetting = ReadValues(fields, "portraitSetting");
    landscapeSetting = ReadValues(fields, "landscapeSetting");
}

void TableLayoutGroupDuelLayout::OnEnable() {
    const TableValues& values = Game::isPortrait() ? portraitSetting : landscapeSetting;
    _columnWidths.assign(values.columnSizes.begin(), values.columnSizes.end());
    _columnSpacing = static_cast<float>(values.columnSpace);
    _rowSpacing = static_cast<float>(values.rowSpace);
    _minimumRowHeight = static_cast<float>(values.rowHeight);
    MarkForRebuild();
}

void TableLayoutGroupDuelLayout::LateUpdate() {
    if (_dirty) Rebuild();
}

void TableLayoutGroupDuelLayout::Rebuild() {
    _dirty = false;
    std::vector<engine::Node*> cells;
    for (const auto& child : node().children())
        if (child->activeSelf() && !child->IsDestroyed()) cells.push_back(child.get());
    // No columns: one column as wide as the widest child.
    std::vector<float> widths = _columnWidths;
    if (widths.empty()) widths.push_back(0);
    // At least 1, since widths has an entry by now; the row loop steps by this number and would
    // not end with 0.
    const std::size_t columns = widths.size();
    float y = 0;
    // With 2 columns and 5 cells the rows start at 0, 2 and 4, and the min below cuts the last row
    // to one cell.
    for (std::size_t rowStart = 0; rowStart < cells.size(); rowStart += columns) {
        const std::size_t rowEnd = std::min(cells.size(), rowStart + columns);
        float rowHeight = _minimumRowHeight;
        for (std::size_t i = rowStart; i < rowEnd; ++i)
            rowHeight = std::max(rowHeight, cells[i]->rect().sizeDelta.y);
        float x = 0;
        for (std::size_t i = rowStart; i < rowEnd; ++i) {
            engine::RectTransform& rect = cells[i]->rect();
            rect.anchorMin = rect.anchorMax = {0, 1};
            rect.pivot = {0, 1};
            // y counts downwards from the top edge, so it is negated. Widths 100 and 50 with
            // spacing 10 put the row's cells at x 0 and 110.
            rect.anchoredPosition = {x, -y};
            x += widths[i - rowStart] + _columnSpacing;
        }
        // With a minimum of 40 and children 30 and 55 high, the next row starts 55 plus the
        // spacing lower.
        y += rowHeight + _rowSpacing;
    }
}

}  // namespace varn
