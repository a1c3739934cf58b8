// SingleInstance<T>: the "one per App" rule of the app-wide managers. The manager calls
// Claim(*this) first thing in its Awake: the first copy becomes the instance (and, unless told
// otherwise, moves to the persistent scene so that it survives scene changes); a later copy
// destroys its node at once and gets false, so it must return and do nothing else. Its hooks
// stop there, except OnDestroy, where a manager calls Release(*this), which only clears the
// instance if it is this one.
#pragma once

#include "engine/app/App.h"
#include "engine/core/Behaviour.h"
#include "engine/scene/SceneManager.h"

namespace engine {

enum class Persistence { SurviveSceneChanges, StayInScene };

template <typename T>
class SingleInstance {
  public:
    static bool Claim(T& candidate, Persistence persistence = Persistence::SurviveSceneChanges) {
        App* app = candidate.app();
        assert(app && "SingleInstance::Claim: call it from Awake, in a scene");
        auto& slot = app->template Slot<InstanceSlot>();
        if (T* existing = slot.instance.get();
            existing && existing != &candidate && !existing->IsDestroyed()) {
            candidate.node().Destroy();
            return false;
        }
        slot.instance = &candidate;
        if (persistence == Persistence::SurviveSceneChanges)
            app->scenes().DontDestroyOnLoad(candidate.node());
        return true;
    }

    static void Release(T& candidate) {
        if (App* app = candidate.app())
            if (auto* slot = app->template FindSlot<InstanceSlot>();
                slot && slot->instance.get() == &candidate)
                slot->instance.Reset();
    }

    // The instance of the current App, or nullptr.
    static T* Get() {
        App* app = App::CurrentOrNull();
        return app ? Get(*app) : nullptr;
    }
    static T* Get(App& app) {
        auto* slot = app.template FindSlot<InstanceSlot>();
        return slot ? slot->instance.get() : nullptr;
    }

  private:
    struct InstanceSlot {
        Handle<T> instance;
    };
};

}  // namespace engine
