/*
 * Implements toggles and the groups that keep them exclusive. A toggle joins its group in Awake()
 * or SetGroup() and reports to it on switching on; the group then switches the others off through
 * their own SetIsOn(). The group holds handles, so destroyed toggles are skipped.
 */
#include "engine/ui/Toggle.h"

#include <algorithm>

#include "engine/core/Fields.h"
#include "engine/ui/ToggleGroup.h"

namespace engine {

void Toggle::SetIsOn(bool on) {
    Set(on, true);
}
void Toggle::SetIsOnWithoutNotify(bool on) {
    Set(on, false);
}

void Toggle::Set(bool on, bool notify) {
    // Also ends the exchange with the group: the others are switched off, and switching off never
    // calls NotifyOn().
    if (_isOn == on) return;
    _isOn = on;
    if (on)
        if (ToggleGroup* g = _group.get()) g->NotifyOn(*this);
    // Raised after the group has acted, so listeners find the other toggles already off.
    if (notify) onValueChanged.Raise(on);
}

void Toggle::SetGroup(ToggleGroup* group) {
    if (ToggleGroup* old = _group.get()) old->Unregister(*this);
    _group = group;
    if (group) {
        group->Register(*this);
        // Joining while on switches the members already there off, so of several that start on,
        // the last to join wins.
        if (_isOn) group->NotifyOn(*this);
    }
}

void Toggle::OnPointerClick(const PointerEvent&) {
    if (!interactable()) return;
    ToggleGroup* g = _group.get();
    // A tap on the active toggle is ignored; SetIsOn(false) from code still works.
    if (_isOn && g && !g->allowSwitchOff()) return;
    SetIsOn(!_isOn);
}

void Toggle::Awake() {
    if (!_groupPath.empty()) SetGroup(&Require<ToggleGroup>(_groupPath));
}

void Toggle::OnDestroy() {
    if (ToggleGroup* g = _group.get()) g->Unregister(*this);
}

void Toggle::Deserialize(Fields& fields) {
    Selectable::Deserialize(fields);
    _isOn = fields.Get("isOn", _isOn);
    _groupPath = fields.Get("group", _groupPath);
}

nlohmann::json Toggle::Serialize() const {
    nlohmann::json out = Selectable::Serialize();
    out["isOn"] = _isOn;
    if (!_groupPath.empty()) out["group"] = _groupPath;
    return out;
}

// Returns a separate list, so a listener that changes the membership does not disturb NotifyOn()'s
// loop.
std::vector<Toggle*> ToggleGroup::toggles() const {
    std::vector<Toggle*> out;
    for (const auto& h : _toggles)
        if (Toggle* t = h.get()) out.push_back(t);
    return out;
}

Toggle* ToggleGroup::activeToggle() const {
    for (Toggle* t : toggles())
        if (t->isOn()) return t;
    return nullptr;
}

void ToggleGroup::Register(Toggle& toggle) {
    std::erase_if(_toggles, [](const Handle<Toggle>& h) { return !h.get(); });
    // Registering the same toggle twice keeps one entry.
    if (std::none_of(_toggles.begin(), _toggles.end(), [&](const auto& h) { return h.get() == &toggle; }))
        _toggles.emplace_back(&toggle);
}

void ToggleGroup::Unregister(Toggle& toggle) {
    std::erase_if(_toggles, [&](const Handle<Toggle>& h) { return !h.get() || h.get() == &toggle; });
}

void ToggleGroup::NotifyOn(Toggle& toggle) {
    // The others raise their events even when this toggle was set without notify.
    for (Toggle* other : toggles())
        if (other != &toggle) other->SetIsOn(false);
}

void ToggleGroup::Deserialize(Fields& fields) {
    _allowSwitchOff = fields.Get("allowSwitchOff", _allowSwitchOff);
}

nlohmann::json ToggleGroup::Serialize() const {
    return {{"allowSwitchOff", _allowSwitchOff}};
}

}  // namespace engine
