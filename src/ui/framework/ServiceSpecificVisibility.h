// ServiceSpecificVisibility: shows or hides its node once, when it is created, by the layout's
// choice for an online service. Every service this build knows is enabled.
#pragma once

#include "engine/core/Behaviour.h"

namespace varn {

enum class Service { FACEBOOK = 0, BACKEND = 1, REALTIME = 2 };

struct ServiceData {
    Service service = Service::BACKEND;
    bool visible = true;
};

class ServiceSpecificVisibility : public engine::Behaviour {
  public:
    static bool IsServiceEnabled(Service) { return true; }

    ServiceData service;

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
};

}  // namespace varn
