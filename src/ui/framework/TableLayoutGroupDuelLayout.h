// TableLayoutGroupDuelLayout: a table layout whose column set follows the screen's orientation.
// Each time it is switched on it takes portraitSetting when the screen is portrait (Game's
// isPortrait), else landscapeSetting, and lays out its active children in rows from the top
// left: one child per cell, columns as wide as columnSizes (in order), columnSpace between
// columns, rowSpace between rows, each row as tall as its tallest child but at least rowHeight.
// Children are placed by anchor and pivot at the top left; their sizes are not changed. The
// arrangement is rebuilt in the frame's late update after it was marked.
#pragma once

#include <vector>

#include "engine/core/Behaviour.h"

namespace varn {

struct TableValues {
    std::vector<int> columnSizes;
    int columnSpace = 0;
    int rowSpace = 0;
    int rowHeight = 0;
};

class TableLayoutGroupDuelLayout : public engine::Behaviour {
  public:
    TableValues portraitSetting;
    TableValues landscapeSetting;

    // What the table now uses.
    const std::vector<float>& columnWidths() const { return _columnWidths; }
    float columnSpacing() const { return _columnSpacing; }
    float rowSpacing() const { return _rowSpacing; }
    float minimumRowHeight() const { return _minimumRowHeight; }

    void MarkForRebuild() { _dirty = true; }
    void Rebuild();

    void Deserialize(engine::Fields& fields) override;

  protected:
    void OnEnable() override;
    void LateUpdate() override;

  private:
    std::vector<float> _columnWidths;
    float _columnSpacing = 0;
    float _rowSpacing = 0;
    float _minimumRowHeight = 0;
    bool _dirty = false;
};

}  // namespace varn
