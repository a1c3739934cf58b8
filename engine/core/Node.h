// Node: the element of a scene tree. It has a name, a tag, its own active flag, a
// RectTransform, ordered children that it owns, a parent pointer and components that it owns.
//
// A node is "live" while it belongs to a scene of an App; only live nodes get lifecycle
// hooks. A tree built apart (by the layout loader or Instantiate) is detached until it is
// added to a live parent, at which point its active behaviours are woken in hierarchy order.
// Children are drawn in order, so the last child is on top.
//
// Paths: "A/B/C" names children by name from this node (the first child of that name wins);
// ".." steps to the parent. Handles (NodeRef) are the way to keep a reference across frames.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Object.h"
#include "engine/core/RectTransform.h"

namespace engine {

class Scene;

class Node : public Object {
  public:
    explicit Node(std::string name = "Node");
    ~Node() override;

    Host* host() const override { return _host; }
    Scene* scene() const { return _scene; }

    // --- tree
    Node* parent() const { return _parent; }
    std::size_t childCount() const { return _children.size(); }
    Node& child(std::size_t index) const { return *_children.at(index); }
    const std::vector<std::unique_ptr<Node>>& children() const { return _children; }
    // Takes ownership; index -1 appends (on top). Wakes the subtree if this node is live.
    Node& AddChild(std::unique_ptr<Node> child, int index = -1);
    Node& CreateChild(std::string name);
    // Moves this node under another parent of the same App (or the same detached tree).
    void SetParent(Node& newParent, int index = -1);
    int siblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    bool IsChildOf(const Node& ancestor) const;

    Node* Find(std::string_view path) const;
    // "Canvas/Hud/Timer": the path from the top of the tree (the scene's root not included).
    std::string Path() const;

    // --- activity
    bool activeSelf() const { return _activeSelf; }
    bool activeInHierarchy() const;
    void SetActive(bool active);

    // --- tag
    const std::string& tag() const { return _tag; }
    void SetTag(std::string tag) { _tag = std::move(tag); }
    bool CompareTag(std::string_view tag) const { return _tag == tag; }

    // --- rectangle
    RectTransform& rect() { return _rect; }
    const RectTransform& rect() const { return _rect; }
    // Pixels, y up from the bottom of the screen; the renderer and hit testing both use it.
    WorldRect PlacedRect() const;
    // The same, given the parent's placed rectangle (for walks down the tree).
    WorldRect PlaceIn(const WorldRect& parentPlaced) const;
    // Pixels, y down from the top of the screen (the coordinates of taps).
    Rect ScreenRect() const;
    // The node's size in its own layout units.
    Vector2 LocalSize() const;
    // Sets the size along one axis (0 = x, 1 = y) whatever the anchors are.
    void SetSizeWithCurrentAnchors(int axis, float size);

    // --- components
    template <typename T, typename... Args>
    T& AddComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        AttachComponent(std::move(component));
        return ref;
    }
    Component& AttachComponent(std::unique_ptr<Component> component);
    const std::vector<std::unique_ptr<Component>>& components() const { return _components; }

    template <typename T>
    T* GetComponent() const {
        for (const auto& c : _components)
            if (auto* typed = dynamic_cast<T*>(c.get()); typed && !c->destroyRequested()) return typed;
        return nullptr;
    }
    template <typename T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (const auto& c : _components)
            if (auto* typed = dynamic_cast<T*>(c.get()); typed && !c->destroyRequested())
                out.push_back(typed);
        return out;
    }
    // This node and its descendants in hierarchy order; inactive nodes only when asked.
    template <typename T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        auto all = GetComponentsInChildren<T>(includeInactive);
        return all.empty() ? nullptr : all.front();
    }
    template <typename T>
    T* GetComponentInParent() const {
        for (const Node* n = this; n; n = n->_parent)
            if (T* c = n->GetComponent<T>()) return c;
        return nullptr;
    }

  protected:
    void OnDestroyRequested() override;

  private:
    friend class App;
    friend class BehaviourDispatch;
    friend class SceneManager;
    friend class Scene;

    template <typename T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy()) return;
        for (const auto& c : _components)
            if (auto* typed = dynamic_cast<T*>(c.get()); typed && !c->destroyRequested())
                out.push_back(typed);
        for (const auto& child : _children) child->CollectInChildren<T>(out, includeInactive);
    }
    std::unique_ptr<Node> TakeChild(Node& child);
    void SetLive(Host* host, Scene* scene);

    Host* _host = nullptr;
    Scene* _scene = nullptr;
    Node* _parent = nullptr;
    bool _activeSelf = true;
    std::string _tag;
    RectTransform _rect;
    std::vector<std::unique_ptr<Node>> _children;
    std::vector<std::unique_ptr<Component>> _components;
};

// Copies `original` and its subtree (active flags, tags, rectangles, components by type name
// with their serialized fields) under `parent`, on top of its children. The copy is woken like
// any node added to a live tree. Throws LayoutError if a component cannot be copied.
Node& Instantiate(const Node& original, Node& parent);
std::unique_ptr<Node> CloneTree(const Node& original);

}  // namespace engine
