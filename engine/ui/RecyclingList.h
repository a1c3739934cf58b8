// RecyclingList: a vertical ScrollView over any number of rows of one height that creates only
// the rows that fit in the viewport (plus one for the row cut at each edge) and rebinds them as
// the list scrolls, so a list of ten thousand entries costs a dozen nodes.
//
//   rowTemplate  path (relative to the list) of the node copied for each pooled row; it is
//                switched off when the list wakes and is never shown itself
//   rowHeight    height of a row in layout units; spacing between rows; padding above the
//                first row and below the last
//   content      as for ScrollView; when empty the list makes its own "Content" child
//
// The list owns the content's vertical geometry: the content spans the viewport's width and is
// as tall as the rows; each row spans the content's width at its index's place. The caller owns
// the data: SetBinder() gives the function that fills a row node for an index (called when a
// row comes into view or Refresh() asks), SetCount() says how many rows there are. Wheel and
// drag scroll it (ScrollView); ScrollToIndex() brings a row to the top.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/ui/ScrollView.h"

namespace engine {

class RecyclingList : public ScrollView {
  public:
    using Binder = std::function<void(Node& row, std::size_t index)>;

    void SetBinder(Binder binder);
    // Replaces the template (rows made from the old one are dropped); for lists built in code.
    void SetRowTemplate(Node& prototype);
    // The number of rows; keeps the scroll offset where it can and rebinds what shows.
    void SetCount(std::size_t count);
    std::size_t count() const { return _count; }
    // Binds every row in view again (the data behind them changed).
    void Refresh();
    // Scrolls so that row `index` is at the top (or as near as the end of the list allows).
    void ScrollToIndex(std::size_t index);

    float rowHeight() const { return _rowHeight; }
    void SetRowHeight(float height);
    float spacing() const { return _spacing; }
    float padding() const { return _padding; }

    // The row node now showing `index`, or nullptr when that row is out of view.
    Node* RowAt(std::size_t index) const;
    // Indices in view, [first, last); empty when there are no rows.
    std::size_t firstVisible() const { return _first; }
    std::size_t lastVisible() const { return _last; }
    // Row nodes made so far (the pool), shown or not.
    std::size_t pooledRows() const { return _pool.size(); }

    // Raised after a row was bound, with the same arguments (for observers other than the owner).
    Event<Node&, std::size_t> onRowBound;

    void Deserialize(Fields& fields) override;
    nlohmann::json Serialize() const override;

  protected:
    void Awake() override;
    void LateUpdate() override;
    void OnContentPlaced() override;

  private:
    struct Slot {
        Handle<Node> node;
        std::size_t index = 0;
        bool bound = false;
    };

    float Pitch() const { return _rowHeight + _spacing; }
    float ContentHeight() const;
    void Resize();
    void Layout(bool rebindAll);
    void Bind(std::size_t slot);

    std::string _templatePath;
    Handle<Node> _template;
    Binder _binder;
    float _rowHeight = 100;
    float _spacing = 0;
    float _padding = 0;
    std::size_t _count = 0;
    std::size_t _first = 0;
    std::size_t _last = 0;
    float _viewHeight = -1;
    bool _awake = false;
    // The next layout binds every row in view again.
    bool _dirty = false;
    std::vector<Slot> _pool;
};

}  // namespace engine
