// RecyclingList: a long vertical list shown through a fixed pool of cell views. It sits on a
// ScrollView's node; the cell template (a child path, hidden) is copied `poolSize` times into the
// view's content once, and as the list scrolls each copy is moved to the row it now shows and
// handed to the binder with that row's index. The content is made as tall as every row, so the
// scroll range is the list's. Rows are `cellHeight` + `spacing` apart; a cell keeps its row
// while that row stays in the pool's window, so a cell is rebound only when it changes row.
//
// Limits: one column, rows of one height; the pool must cover the view (poolSize * pitch at least
// the view's height plus a row) or rows at the bottom show empty. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Object.h"

namespace engine {

class Node;
class ScrollView;

class RecyclingList : public Behaviour {
  public:
    using Binder = std::function<void(Node& cell, std::size_t index)>;

    // Shows `count` rows from the top, each bound by `binder` as it comes into the pool's window.
    void Show(std::size_t count, Binder binder);
    // Binds every shown cell again (the items changed in place).
    void Rebind();

    std::size_t count() const { return _count; }
    std::size_t poolSize() const { return _cells.size(); }
    float pitch() const { return _cellHeight + _spacing; }
    // The cell showing row `index`, or nullptr when that row is outside the pool's window.
    Node* CellFor(std::size_t index) const;
    // Brings row `index` to the top of the view (as far as the range allows).
    void ScrollTo(std::size_t index);

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  protected:
    void Awake() override;
    void OnDestroy() override;

  private:
    void BuildPool();
    void Place(bool rebindAll);

    std::string _cellPath = "Cell";
    int _poolSize = 8;
    float _cellHeight = 100;
    float _spacing = 0;
    ScrollView* _view = nullptr;
    Handle<Node> _template;
    std::vector<Handle<Node>> _cells;
    std::vector<std::size_t> _rows;  // the row each pool cell shows; npos for none
    std::size_t _count = 0;
    Binder _binder;
    Subscription _scrolled;
};

}  // namespace engine
