/*
 * Reads a nested "service" object from the layout and, in Awake, makes its visible flag the node's
 * active state; the flag alone decides.
 */
#include "src/ui/framework/ServiceSpecificVisibility.h"

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Node.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(ServiceSpecificVisibility);

void ServiceSpecificVisibility::Deserialize(engine::Fields& fields) {
    const nlohmann::json* raw = fields.Raw("service");
    // Without the object the struct's defaults stay, visible among them, so Awake switches the
    // node on.
    if (!raw) return;
    if (!raw->is_object()) fields.Fail("service", "expected an object with service and visible");
    engine::Fields inner(*raw, fields.context() + ": service");
    service.service = inner.GetEnum<Service>(
        "service", service.service,
        {{"FACEBOOK", Service::FACEBOOK}, {"BACKEND", Service::BACKEND}, {"REALTIME", Service::REALTIME}});
    service.visible = inner.Get("visible", service.visible);
    inner.Finish();
}

void ServiceSpecificVisibility::Awake() {
    node().SetActive(service.visible);
}

}  // namespace varn
