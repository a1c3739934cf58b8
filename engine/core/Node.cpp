/*
 * Keeps the node tree: a parent owns its children and components, and a node holds plain pointers
 * back to its parent, host and scene. Structural changes update the links first, then spread host
 * and scene with SetLive, and only then ask the host's dispatch to refresh the subtree. Building a
 * tree that has no host makes no dispatch calls, so CloneTree can assemble a copy before
 * Instantiate attaches it. Placement is not stored: a query recurses up to the top node and places
 * the rects on the way back.
 */
#include "engine/core/Node.h"

#include <algorithm>
#include <cassert>

#include "engine/core/Behaviour.h"
#include "engine/core/BehaviourDispatch.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/Host.h"
#include "engine/core/LayoutError.h"
#include "engine/core/Scene.h"

namespace engine {

Node::Node(std::string name) : Object(std::move(name)) {}

Node::~Node() {
    // Children first, last to first, so that nothing sees a half-freed parent.
    while (!_children.empty()) _children.pop_back();
    while (!_components.empty()) _components.pop_back();
}

Node& Node::AddChild(std::unique_ptr<Node> child, int index) {
    assert(child && !child->_parent && "AddChild: the node already has a parent");
    Node& ref = *child;
    const auto size = static_cast<int>(_children.size());
    const int at = index < 0 || index > size ? size : index;
    _children.insert(_children.begin() + at, std::move(child));
    ref._parent = this;
    if (IsDestroyed()) {
        ref.MarkInDestroyedTree();
        ref.OnDestroyRequested();
    }
    ref.SetLive(_host, _scene);
    if (_host) _host->dispatch().RefreshSubtree(ref);
    return ref;
}

Node& Node::CreateChild(std::string name) {
    return AddChild(std::make_unique<Node>(std::move(name)));
}

// The node must be a direct child. It keeps its old host and scene, so a caller that moves it has
// to set them anew.
std::unique_ptr<Node> Node::TakeChild(Node& child) {
    auto it =
        std::find_if(_children.begin(), _children.end(), [&](const auto& c) { return c.get() == &child; });
    assert(it != _children.end());
    std::unique_ptr<Node> owned = std::move(*it);
    _children.erase(it);
    owned->_parent = nullptr;
    return owned;
}

void Node::SetParent(Node& newParent, int index) {
    assert(_parent && "SetParent: a scene root or a detached top node has no parent to leave");
    assert(&newParent != this && !newParent.IsChildOf(*this) && "SetParent: a node cannot go under itself");
    std::unique_ptr<Node> self = _parent->TakeChild(*this);
    // Counted after the removal, so within one parent the index refers to the remaining siblings:
    // in A, B, C, moving A to 2 gives B, C, A.
    const auto size = static_cast<int>(newParent._children.size());
    const int at = index < 0 || index > size ? size : index;
    newParent._children.insert(newParent._children.begin() + at, std::move(self));
    _parent = &newParent;
    Host* before = _host;
    SetLive(newParent._host, newParent._scene);
    // A subtree moved out of a live tree no longer has a host, so the previous one is told.
    if (Host* h = _host ? _host : before) h->dispatch().RefreshSubtree(*this);
}

int Node::siblingIndex() const {
    if (!_parent) return 0;
    const auto& siblings = _parent->_children;
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].get() == this) return static_cast<int>(i);
    return 0;
}

void Node::SetSiblingIndex(int index) {
    if (!_parent) return;
    auto& siblings = _parent->_children;
    const int from = siblingIndex();
    // The bound is size - 1 because the node is taken out before it is put back: with three
    // siblings, 2 is the end of the remaining two.
    const int to = std::clamp(index, 0, static_cast<int>(siblings.size()) - 1);
    auto owned = std::move(siblings[from]);
    siblings.erase(siblings.begin() + from);
    siblings.insert(siblings.begin() + to, std::move(owned));
}

void Node::SetAsLastSibling() {
    if (_parent) SetSiblingIndex(static_cast<int>(_parent->_children.size()) - 1);
}

bool Node::IsChildOf(const Node& ancestor) const {
    for (const Node* n = _parent; n; n = n->_parent)
        if (n == &ancestor) return true;
    return false;
}

// An empty path answers this node, and empty or "." parts are skipped, so "A//B" equals "A/B".
// Climbing above the top node with ".." gives nullptr. Among children of the same name, the first
// one not asked to be destroyed wins.
Node* Node::Find(std::string_view path) const {
    const Node* current = this;
    while (current && !path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            current = current->_parent;
            continue;
        }
        const Node* next = nullptr;
        for (const auto& c : current->_children)
            if (c->name() == part && !c->destroyRequested()) {
                next = c.get();
                break;
            }
        current = next;
    }
    return const_cast<Node*>(current);
}

// Names are collected upwards and joined in reverse. The scene's root is left out, so its own path
// is empty, while a detached tree's path includes the top node's name.
std::string Node::Path() const {
    std::vector<const Node*> chain;
    for (const Node* n = this; n; n = n->_parent) {
        if (!n->_parent && n->_scene && &n->_scene->root() == n) break;  // the scene's own root
        chain.push_back(n);
    }
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.empty()) path += '/';
        path += (*it)->name();
    }
    return path;
}

// Marks everything below this node but not the node itself; the caller does that, as AddChild and
// the recursion show.
void Node::OnDestroyRequested() {
    for (auto& c : _components) c->MarkInDestroyedTree();
    for (auto& child : _children) {
        child->MarkInDestroyedTree();
        child->OnDestroyRequested();
    }
}

bool Node::activeInHierarchy() const {
    for (const Node* n = this; n; n = n->_parent)
        if (!n->_activeSelf) return false;
    return true;
}

void Node::SetActive(bool active) {
    if (_activeSelf == active) return;
    _activeSelf = active;
    if (_host) _host->dispatch().RefreshSubtree(*this);
}

// The scene root fills the screen at scale 1 and its own RectTransform is ignored. A detached top
// node is placed in a default WorldRect.
WorldRect Node::PlacedRect() const {
    WorldRect parent;
    if (_parent) {
        parent = _parent->PlacedRect();
    } else if (_scene && &_scene->root() == this && _host) {
        const Vector2 screen = _host->screenSize();
        return WorldRect{{0, 0, screen.x, screen.y}, {1, 1}};
    }
    return PlaceIn(parent);
}

WorldRect Node::PlaceIn(const WorldRect& parent) const {
    WorldRect out = _rect.Place(parent);
    // Components are asked in attachment order and the first that answers true decides.
    for (const auto& c : _components)
        if (c->OverridePlacement(parent, out)) break;
    return out;
}

Rect Node::ScreenRect() const {
    const Rect r = PlacedRect().rect;
    const float screenHeight = _host ? _host->screenSize().y : 0;
    // Flips the y axis: with yMax 150 on a screen 1080 high, y becomes 930.
    return {r.x, screenHeight - r.yMax(), r.width, r.height};
}

// Divides the scale back out: 200 wide at scale 2 gives 100. A zero scale gives 0 instead of a
// division by zero.
Vector2 Node::LocalSize() const {
    const WorldRect placed = PlacedRect();
    return {placed.scale.x != 0 ? placed.rect.width / placed.scale.x : 0,
            placed.scale.y != 0 ? placed.rect.height / placed.scale.y : 0};
}

// sizeDelta holds what exceeds the span between the anchors: in a parent 400 wide with anchors
// 0.25 and 0.75 the span is 200, so size 300 stores 100.
void Node::SetSizeWithCurrentAnchors(int axis, float size) {
    assert((axis == 0 || axis == 1) && "axis is 0 (x) or 1 (y)");
    const Vector2 parentSize = _parent ? _parent->LocalSize() : Vector2{};
    if (axis == 0)
        _rect.sizeDelta.x = size - parentSize.x * (_rect.anchorMax.x - _rect.anchorMin.x);
    else
        _rect.sizeDelta.y = size - parentSize.y * (_rect.anchorMax.y - _rect.anchorMin.y);
}

Component& Node::AttachComponent(std::unique_ptr<Component> component) {
    assert(component && !component->_node && "AttachComponent: the component already has a node");
    Component& ref = *component;
    ref._node = this;
    ref.SetName(name());
    if (IsDestroyed()) ref.MarkInDestroyedTree();
    _components.push_back(std::move(component));
    if (_host)
        if (auto* b = dynamic_cast<Behaviour*>(&ref)) _host->dispatch().Refresh(*b);
    return ref;
}

void Node::SetLive(Host* host, Scene* scene) {
    _host = host;
    _scene = scene;
    for (auto& c : _children) c->SetLive(host, scene);
}

// Components are recreated by type name and filled from Serialize() before they are attached. If a
// step throws, the partial copy is freed with its unique_ptr.
std::unique_ptr<Node> CloneTree(const Node& original) {
    auto copy = std::make_unique<Node>(original.name());
    copy->SetActive(original.activeSelf());
    copy->SetTag(original.tag());
    copy->rect() = original.rect();
    auto& registry = BehaviourRegistry::Instance();
    for (const auto& component : original.components()) {
        if (component->IsDestroyed()) continue;
        const std::string type = component->typeName();
        const std::string context = "copy of '" + original.Path() + "': " + type;
        std::unique_ptr<Component> made = registry.Create(type);
        if (!made) throw LayoutError(context + ": the type is not registered, so it cannot be copied");
        if (auto* b = dynamic_cast<Behaviour*>(made.get())) {
            b->SetEnabled(dynamic_cast<const Behaviour&>(*component).enabled());
            b->LoadFields(component->Serialize(), context);
        } else {
            // Needs a name: Fields keeps a reference, so a temporary would be gone before
            // Deserialize reads it.
            const nlohmann::json fieldsObject = component->Serialize();
            Fields fields(fieldsObject, context);
            made->Deserialize(fields);
            fields.Finish();
        }
        copy->AttachComponent(std::move(made));
    }
    for (const auto& child : original.children())
        if (!child->IsDestroyed()) copy->AddChild(CloneTree(*child));
    return copy;
}

// The copy is complete before the parent changes, so a LayoutError from copying leaves the parent
// untouched.
Node& Instantiate(const Node& original, Node& parent) {
    return parent.AddChild(CloneTree(original));
}

}  // namespace engine
