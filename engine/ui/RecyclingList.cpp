#include "engine/ui/RecyclingList.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "engine/core/Node.h"
#include "engine/core/Fields.h"
#include "engine/core/LayoutError.h"
#include "engine/ui/ScrollView.h"

namespace engine {

namespace {
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
}

void RecyclingList::Awake() {
    _view = node().GetComponent<ScrollView>();
    if (!_view || !_view->content())
        throw LayoutError("RecyclingList on " + node().Path() +
                          " needs a ScrollView with its content on the node");
    _template = &RequireNode(_cellPath);
    _template->SetActive(false);
    BuildPool();
    _scrolled = _view->onValueChanged.Subscribe([this](Vector2) { Place(false); });
}

void RecyclingList::OnDestroy() {
    _scrolled.Reset();
}

void RecyclingList::BuildPool() {
    Node& content = *_view->content();
    for (int i = 0; i < _poolSize; ++i) {
        Node& cell = Instantiate(*_template, content);
        cell.SetName(_template->name() + std::to_string(i));
        // Rows hang from the content's top edge.
        RectTransform& r = cell.rect();
        r.anchorMin.y = r.anchorMax.y = 1;
        r.pivot.y = 1;
        cell.SetActive(false);
        _cells.emplace_back(&cell);
        _rows.push_back(kNone);
    }
}

void RecyclingList::Show(std::size_t count, Binder binder) {
    _count = count;
    _binder = std::move(binder);
    Node* content = _view ? _view->content() : nullptr;
    if (!content) return;
    content->rect().sizeDelta.y = static_cast<float>(count) * pitch();
    std::fill(_rows.begin(), _rows.end(), kNone);
    // A shorter list may leave the old position past its end: start from the top.
    _view->SetVerticalNormalizedPosition(1);
    Place(true);
}

void RecyclingList::Rebind() {
    Place(true);
}

void RecyclingList::ScrollTo(std::size_t index) {
    const float view = node().LocalSize().y;
    const float range = std::max(0.0f, static_cast<float>(_count) * pitch() - view);
    if (range <= 0) return;
    const float offset = std::min(range, static_cast<float>(index) * pitch());
    _view->SetVerticalNormalizedPosition(1 - offset / range);
}

Node* RecyclingList::CellFor(std::size_t index) const {
    for (std::size_t i = 0; i < _cells.size(); ++i)
        if (_rows[i] == index && _cells[i]) return _cells[i].get();
    return nullptr;
}

void RecyclingList::Place(bool rebindAll) {
    Node* content = _view ? _view->content() : nullptr;
    if (_cells.empty() || !content) return;
    const float offset = std::max(0.0f, content->rect().anchoredPosition.y);
    // The offset comes back from a normalised position: a hair under a row's top is that row.
    const std::size_t first =
        pitch() > 0 ? static_cast<std::size_t>(std::floor(offset / pitch() + 1e-3f)) : 0;
    const std::size_t pool = _cells.size();
    for (std::size_t row = first; row < first + pool; ++row) {
        const std::size_t slot = row % pool;  // a row keeps its cell while it stays in the window
        Node* cell = _cells[slot].get();
        if (!cell) continue;
        if (row >= _count) {
            cell->SetActive(false);
            _rows[slot] = kNone;
            continue;
        }
        cell->rect().anchoredPosition.y = -static_cast<float>(row) * pitch();
        const bool moved = _rows[slot] != row;
        _rows[slot] = row;
        cell->SetActive(true);
        if ((moved || rebindAll) && _binder) _binder(*cell, row);
    }
}

void RecyclingList::Deserialize(Fields& fields) {
    _cellPath = fields.Get("cell", _cellPath);
    _poolSize = std::clamp(fields.Get("poolSize", _poolSize), 1, 64);
    _cellHeight = fields.Get("cellHeight", _cellHeight);
    _spacing = fields.Get("spacing", _spacing);
}

nlohmann::json RecyclingList::Serialize() const {
    return {{"cell", _cellPath}, {"poolSize", _poolSize}, {"cellHeight", _cellHeight}, {"spacing", _spacing}};
}

}  // namespace engine
