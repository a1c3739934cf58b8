// Component: a piece of data or behaviour attached to one Node, which owns it. A component's
// type name is the name it is registered under (BehaviourRegistry), which is how layouts name
// it and how Instantiate() creates a copy: the copy is created by type name and reads what the
// original's Serialize() wrote.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"

namespace engine {

class Fields;
class Node;

class Component : public Object {
  public:
    Component();

    Node& node() const { return *_node; }
    Host* host() const override;
    // The registered name of the dynamic type (a demangled C++ name if it is not registered).
    std::string typeName() const;

    // Reads the component's fields from a layout object. Fields that are not read are reported
    // by the caller as unknown, so an override reads every field it accepts.
    virtual void Deserialize(Fields& fields);
    // The fields a copy needs, in the form Deserialize() reads.
    virtual nlohmann::json Serialize() const;

    // A component that places its node itself (a canvas scaler filling the screen) answers
    // true and fills `out`; the node's RectTransform is then not used.
    virtual bool OverridePlacement(const WorldRect& /*parent*/, WorldRect& /*out*/) const { return false; }

  private:
    friend class Node;
    Node* _node = nullptr;
};

}  // namespace engine
