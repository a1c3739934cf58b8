/*
 * Shows a long list of equally high rows with a small pool of row nodes. Layout turns the scroll
 * offset into the index range [_first, _last), keeps the slots that already show one of those
 * rows, and hands the others to Bind, cloning the template only when no slot is free. A raised
 * _dirty makes the next OnContentPlaced rebind every row in view; changes to count, binder or
 * template raise it.
 */
#include "engine/ui/RecyclingList.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/core/Fields.h"
#include "engine/core/Node.h"

namespace engine {

void RecyclingList::Awake() {
    SetVertical(true);
    SetHorizontal(false);
    if (contentPath().empty() && !content()) SetContent(&node().CreateChild("Content"));
    if (!_templatePath.empty()) {
        Node& prototype = RequireNode(_templatePath);
        prototype.SetActive(false);
        _template = &prototype;
    }
    _awake = true;
    ScrollView::Awake();
    // Raised again because OnContentPlaced clears the flag even when Layout returns early, as it
    // does before _awake is set.
    _dirty = true;
    Resize();
    Apply();
}

void RecyclingList::SetBinder(Binder binder) {
    _binder = std::move(binder);
    Refresh();
}

void RecyclingList::SetRowTemplate(Node& prototype) {
    // The old rows are copies of the previous template, so they cannot be reused.
    for (Slot& slot : _pool)
        if (Node* row = slot.node.get()) row->Destroy();
    _pool.clear();
    prototype.SetActive(false);
    _template = &prototype;
    Refresh();
}

void RecyclingList::SetRowHeight(float height) {
    _rowHeight = std::max(1.0f, height);
    SetCount(_count);
}

float RecyclingList::ContentHeight() const {
    // Apart, because _count - 1 would wrap. Otherwise 10 rows of 40 with spacing 5 and padding 8
    // give 16 + 400 + 45 = 461.
    if (_count == 0) return 2 * _padding;
    return 2 * _padding + static_cast<float>(_count) * _rowHeight + static_cast<float>(_count - 1) * _spacing;
}

void RecyclingList::Resize() {
    Node* box = content();
    if (!box) return;
    RectTransform& r = box->rect();
    r.anchorMin = {0, 1};
    r.anchorMax = {1, 1};
    r.pivot = {0, 1};
    r.sizeDelta = {0, ContentHeight()};
}

void RecyclingList::SetCount(std::size_t count) {
    Node* box = content();
    const float offset = box ? box->rect().anchoredPosition.y : 0;
    _count = count;
    _dirty = true;
    Resize();
    // The offset was read before Resize and the range after it, so the list stays at the same
    // pixel: offset 300 in a range of 600 gives 0.5, and in a range of 200 it stops at the bottom,
    // 0.
    const float range = Range().y;
    SetVerticalNormalizedPosition(range > 0 ? 1 - std::min(offset, range) / range : 1);
    // Moving the position may already have laid out the rows and taken the flag; this avoids
    // binding them twice.
    if (_dirty) Apply();
}

void RecyclingList::Refresh() {
    _dirty = true;
    Apply();
}

void RecyclingList::ScrollToIndex(std::size_t index) {
    const float range = Range().y;
    if (range <= 0) return;
    const float offset = _padding + static_cast<float>(std::min(index, _count)) * Pitch();
    SetVerticalNormalizedPosition(1 - std::min(offset, range) / range);
}

Node* RecyclingList::RowAt(std::size_t index) const {
    for (const Slot& slot : _pool)
        if (slot.bound && slot.index == index) return slot.node.get();
    return nullptr;
}

void RecyclingList::OnContentPlaced() {
    // Cleared before Layout runs, so a change made by the binder can raise it again.
    Layout(std::exchange(_dirty, false));
}

void RecyclingList::LateUpdate() {
    // The viewport changes height with the window or a layout group: fill or trim the pool.
    if (node().LocalSize().y != _viewHeight) Apply();
}

void RecyclingList::Layout(bool rebindAll) {
    Node* box = content();
    if (!_awake || !box) return;
    _viewHeight = node().LocalSize().y;
    const float offset = box->rect().anchoredPosition.y;
    const float pitch = Pitch();
    _first = _last = 0;
    Node* prototype = _template.get();
    if (_count > 0 && pitch > 0 && prototype) {
        // A row is in view when it overlaps the viewport by more than a hair, so that a row
        // that only touches an edge (or does so up to float rounding) is not made.
        constexpr float kHair = 0.01f;
        // Signed, because scrolling above the top makes the computed indices negative before they
        // are clamped.
        const long long count = static_cast<long long>(_count);
        // With row height 40, pitch 45, padding 8, offset 100 and view height 200, first is 2 (row
        // 2 spans 98 to 138) and last is 7, one past row 6.
        const auto first =
            static_cast<long long>(std::floor((offset - _padding - _rowHeight + kHair) / pitch)) + 1;
        const auto last =
            static_cast<long long>(std::ceil((offset + _viewHeight - _padding - kHair) / pitch));
        _first = static_cast<std::size_t>(std::clamp(first, 0LL, count));
        _last = static_cast<std::size_t>(std::clamp(last, static_cast<long long>(_first), count));
    }

    // Keep the rows already showing an index in view; the others are free to take a new one.
    std::vector<bool> shown(_last - _first, false);
    std::vector<std::size_t> free;
    for (std::size_t k = 0; k < _pool.size(); ++k) {
        const Slot& slot = _pool[k];
        if (!slot.node.get()) continue;
        // If two slots hold the same index, the second is freed.
        if (slot.bound && !rebindAll && slot.index >= _first && slot.index < _last &&
            !shown[slot.index - _first])
            shown[slot.index - _first] = true;
        else
            free.push_back(k);
    }
    std::size_t nextFree = 0;
    for (std::size_t i = _first; i < _last; ++i) {
        if (shown[i - _first]) continue;
        std::size_t k = 0;
        if (nextFree < free.size()) {
            k = free[nextFree++];
        } else {
            Node& made = Instantiate(*prototype, *box);
            made.SetName(prototype->name() + " " + std::to_string(_pool.size()));
            k = _pool.size();
            _pool.push_back(Slot{&made});
        }
        // Set before Bind, so RowAt finds the row from inside the binder.
        _pool[k].index = i;
        _pool[k].bound = true;
        Bind(k);
    }
    for (; nextFree < free.size(); ++nextFree) {
        Slot& unused = _pool[free[nextFree]];
        unused.bound = false;
        if (Node* row = unused.node.get()) row->SetActive(false);
    }
}

void RecyclingList::Bind(std::size_t k) {
    // A copy: the binder may grow the pool (by scrolling the list) and move the slots.
    const Slot slot = _pool[k];
    Node* row = slot.node.get();
    if (!row) return;
    RectTransform& r = row->rect();
    r.anchorMin = {0, 1};
    r.anchorMax = {1, 1};
    r.pivot = {0.5f, 1};
    r.anchoredPosition = {0, -(_padding + static_cast<float>(slot.index) * Pitch())};
    r.sizeDelta = {0, _rowHeight};
    // Active before the binder runs; copies of the hidden template and reused slots may be
    // inactive.
    row->SetActive(true);
    const std::size_t index = slot.index;
    // The binder may destroy the row, in which case the event is not raised.
    Handle<Node> keep(row);
    if (_binder) _binder(*row, index);
    if (Node* still = keep.get()) onRowBound.Raise(*still, index);
}

void RecyclingList::Deserialize(Fields& fields) {
    ScrollView::Deserialize(fields);
    _templatePath = fields.Get("rowTemplate", _templatePath);
    _rowHeight = std::max(1.0f, fields.Get("rowHeight", _rowHeight));
    _spacing = std::max(0.0f, fields.Get("spacing", _spacing));
    _padding = std::max(0.0f, fields.Get("padding", _padding));
}

nlohmann::json RecyclingList::Serialize() const {
    nlohmann::json out = ScrollView::Serialize();
    out["rowTemplate"] = _templatePath;
    out["rowHeight"] = _rowHeight;
    out["spacing"] = _spacing;
    out["padding"] = _padding;
    return out;
}

}  // namespace engine
