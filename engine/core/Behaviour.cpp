/*
 * Connects a behaviour to the services of its Host: enabling goes to the dispatch, while delayed
 * calls and routines go to the scheduler with the behaviour as their owner. Starting work needs a
 * host; cancelling, stopping and querying do nothing, or answer false, without one. Path lookups
 * walk the node tree and report failures through ThrowMissing().
 */
#include "engine/core/Behaviour.h"

#include <cassert>

#include "engine/core/BehaviourDispatch.h"
#include "engine/core/Fields.h"
#include "engine/core/Host.h"
#include "engine/core/Scene.h"
#include "engine/core/Scheduler.h"

namespace engine {

namespace {
Host& LiveHost(const Behaviour& b) {
    Host* host = b.host();
    assert(host && "this needs the behaviour to be in a scene of an App");
    return *host;
}
}  // namespace

void Behaviour::SetEnabled(bool enabled) {
    // Only a real change reaches the dispatch. The flag is stored first because Refresh() reads
    // it; without a host just the flag changes.
    if (_enabled == enabled) return;
    _enabled = enabled;
    if (Host* a = host()) a->dispatch().Refresh(*this);
}

void Behaviour::LoadFields(const nlohmann::json& object, const std::string& context) {
    Fields fields(object, context);
    Deserialize(fields);
    fields.Finish();
    // Reached only if reading the fields did not throw. Serialize() returns this object, so
    // members changed later at run time do not show up in it.
    _serializedFields = object;
}

void Behaviour::InvokeDelayed(std::string name, double seconds, std::function<void()> action) {
    LiveHost(*this).scheduler().InvokeDelayed(this, std::move(name), seconds, std::move(action));
}

void Behaviour::InvokeRepeating(std::string name, double delay, double interval,
                                std::function<void()> action) {
    LiveHost(*this).scheduler().InvokeRepeating(this, std::move(name), delay, interval, std::move(action));
}

void Behaviour::CancelInvoke(std::string_view name) {
    if (Host* a = host()) a->scheduler().CancelInvoke(this, name);
}

void Behaviour::CancelInvoke() {
    if (Host* a = host()) a->scheduler().CancelInvoke(this);
}

bool Behaviour::IsInvoking(std::string_view name) const {
    Host* a = host();
    return a && a->scheduler().IsInvoking(this, name);
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
    return LiveHost(*this).scheduler().StartRoutine(this, std::move(routine));
}

void Behaviour::StopRoutine(RoutineHandle handle) {
    if (Host* a = host()) a->scheduler().StopRoutine(handle);
}

void Behaviour::StopAllRoutines() {
    if (Host* a = host()) a->scheduler().StopAllRoutines(this);
}

// A leading '/' climbs to the topmost parent and searches from there: "/Hud/Score" becomes
// Find("Hud/Score") on the top node.
Node* Behaviour::FindNode(std::string_view path) const {
    if (!path.empty() && path.front() == '/') {
        Node* top = &node();
        while (top->parent()) top = top->parent();
        return top->Find(path.substr(1));
    }
    return node().Find(path);
}

Node& Behaviour::RequireNode(std::string_view path) const {
    if (Node* found = FindNode(path)) return *found;
    ThrowMissing(path, "no node at this path");
}

// Builds "scene: type on 'node path': 'requested path': reason". Being [[noreturn]], it lets the
// Require functions end without a return value.
void Behaviour::ThrowMissing(std::string_view path, std::string_view what) const {
    std::string message = node().scene() ? node().scene()->name() : std::string("(no scene)");
    message.append(": ").append(typeName()).append(" on '").append(node().Path()).append("': '");
    message.append(path).append("': ").append(what);
    throw LayoutError(message);
}

}  // namespace engine
