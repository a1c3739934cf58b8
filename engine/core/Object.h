// Object: the base of everything that lives in an App's scenes (nodes and components). It has
// a name, a liveness token and a deferred Destroy().
//
// The liveness token is what makes references safe: a Handle<T>, a delayed call or a routine
// keeps the token, never a bare pointer, and sees the object as gone once it is freed. Destroy()
// only marks the object (IsDestroyed() turns true at once, the frame dispatch stops calling it)
// and queues it; the App frees it at the end of the frame, never while a tree is being walked.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace engine {

class App;
class Host;
class Object;

// Shared between an object and everything that refers to it; cleared when the object dies.
struct LifeToken {
    Object* object = nullptr;
};

class Object {
  public:
    explicit Object(std::string name = {});
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& name() const { return _name; }
    void SetName(std::string name) { _name = std::move(name); }

    // Marks the object and queues it for the end of the frame. Calling it again does nothing.
    // An object outside any App (a detached tree) is only marked; its owner frees it.
    void Destroy();
    // Destroy() was called on it, or on what it belongs to (its node, an ancestor node).
    bool IsDestroyed() const { return _destroyRequested || _inDestroyedTree; }
    // Destroy() was called on this object itself.
    bool destroyRequested() const { return _destroyRequested; }
    // Set by a node being destroyed on everything below it, so that checks stay O(1).
    void MarkInDestroyedTree() { _inDestroyedTree = true; }

    const std::shared_ptr<LifeToken>& lifeToken() const { return _token; }

    // The device this object belongs to, or nullptr while it is not part of a scene.
    virtual Host* host() const = 0;
    // The same device as the game sees it (the whole App), or nullptr.
    App* app() const;

  protected:
    virtual void OnDestroyRequested() {}

  private:
    std::string _name;
    std::shared_ptr<LifeToken> _token;
    bool _destroyRequested = false;
    bool _inDestroyedTree = false;
};

// A reference that may outlive its target: get() answers nullptr once the target is freed.
template <typename T>
class Handle {
  public:
    Handle() = default;
    Handle(T* target)  // NOLINT: implicit, a handle stands for the pointer
        : _token(target ? target->lifeToken() : nullptr), _target(target) {}

    T* get() const { return _token && _token->object ? _target : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // Alive and not marked for destruction.
    bool alive() const {
        T* t = get();
        return t && !t->IsDestroyed();
    }
    void Reset() { *this = Handle(); }

    friend bool operator==(const Handle& a, const Handle& b) { return a.get() == b.get(); }

  private:
    std::shared_ptr<LifeToken> _token;
    T* _target = nullptr;
};

class Node;
using NodeRef = Handle<Node>;

}  // namespace engine
