/*
 * Loads and saves the interactable flag; a missing field is given the current value as default.
 */
#include "engine/ui/Selectable.h"

#include "engine/core/Fields.h"

namespace engine {

void Selectable::Deserialize(Fields& fields) {
    _interactable = fields.Get("interactable", _interactable);
}

nlohmann::json Selectable::Serialize() const {
    return {{"interactable", _interactable}};
}

}  // namespace engine
