// Behaviour: a component with an enabled flag and the lifecycle hooks, all called from one
// dispatch point of its App (BehaviourDispatch):
//   Awake       once, when the behaviour is first in a live scene with its node active
//   OnEnable    each time it becomes enabled and active in the hierarchy
//   Start       once, in the first frame it is enabled, before its first Update
//   Update      every frame while enabled and active; LateUpdate after tweens
//   OnDisable   each time it stops being enabled and active (also before OnDestroy)
//   OnDestroy   once, when it is freed, if Awake ran
//   OnApplicationPause(bool), OnApplicationQuit()
// A behaviour marked destroyed gets no hook but OnDisable/OnDestroy.
//
// Fields come from the layout through Deserialize(); the object read is kept so that
// Instantiate() makes copies with the same fields. Widget references are resolved in Awake
// with Require<T>(path), which throws a LayoutError naming the scene, the behaviour and the
// path when the node or the component is missing.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Component.h"
#include "engine/core/Routine.h"

namespace engine {

class Node;

class Behaviour : public Component {
  public:
    bool enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    // Enabled and its node active in the hierarchy, with OnEnable delivered.
    bool isActiveAndEnabled() const { return _onEnableDelivered; }

    // Called by the layout loader and by Instantiate() with the whole fields object; keeps
    // the object for copies and calls Deserialize().
    void LoadFields(const nlohmann::json& object, const std::string& context);
    nlohmann::json Serialize() const override { return _serializedFields; }

    // Delayed calls and routines bound to this behaviour (dropped when it is destroyed).
    void InvokeDelayed(std::string name, double seconds, std::function<void()> action);
    void InvokeRepeating(std::string name, double delay, double interval, std::function<void()> action);
    void CancelInvoke(std::string_view name);
    void CancelInvoke();
    bool IsInvoking(std::string_view name) const;
    RoutineHandle StartRoutine(Routine routine);
    void StopRoutine(RoutineHandle handle);
    void StopAllRoutines();

    // The node at `path` relative to this behaviour's node ("" is the node itself, ".." its
    // parent, a leading "/" starts at the scene's top), or a LayoutError.
    Node& RequireNode(std::string_view path) const;
    template <typename T>
    T& Require(std::string_view path) const;
    // Same lookups that answer nullptr instead of throwing.
    Node* FindNode(std::string_view path) const;

  protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnApplicationPause(bool /*paused*/) {}
    virtual void OnApplicationQuit() {}

    [[noreturn]] void ThrowMissing(std::string_view path, std::string_view what) const;

  private:
    friend class BehaviourDispatch;
    bool _enabled = true;
    bool _awoken = false;
    bool _onEnableDelivered = false;
    bool _started = false;
    bool _destroyDelivered = false;
    nlohmann::json _serializedFields = nlohmann::json::object();
};

}  // namespace engine

#include "engine/core/Node.h"

namespace engine {

std::string ComponentTypeName(const std::type_info& type);

template <typename T>
T& Behaviour::Require(std::string_view path) const {
    Node& target = RequireNode(path);
    if (T* component = target.GetComponent<T>()) return *component;
    ThrowMissing(path, "has no " + ComponentTypeName(typeid(T)));
}

}  // namespace engine
