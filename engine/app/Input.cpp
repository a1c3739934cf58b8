/*
 * Turns queued pointer, scroll, text and key commands into calls on the handlers of scene nodes.
 * ProcessQueue passes commands to Dispatch, which finds the target by hit test or by text focus.
 * Down records the pressed node and position; Move and Up work from that record, so without a
 * press that found a handler they reach no widget. The pressed node and the drag handler are held
 * as handles between events, because handlers may destroy them.
 */
#include "engine/app/Input.h"

#include <utility>

#include "engine/app/App.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/ui/GroupOpacity.h"
#include "engine/ui/TextFocus.h"

namespace engine {

namespace {

// A component that is not a Behaviour has no enabled flag, so it counts as on until it is
// destroyed.
bool ComponentOn(const Component& c) {
    auto* b = dynamic_cast<const Behaviour*>(&c);
    return !c.IsDestroyed() && (!b || b->enabled());
}

// The nearest node from `node` up with an enabled handler, or nullptr.
Node* HandlerNode(Node& node) {
    for (Node* n = &node; n; n = n->parent())
        for (const auto& c : n->components())
            if (dynamic_cast<PointerHandler*>(c.get()) && ComponentOn(*c)) return n;
    return nullptr;
}

// One enabled handler that refuses interaction is enough to rule out the whole node; disabled
// handlers have no say.
bool Interactable(Node& handlerNode) {
    if (!GroupOpacity::AllowsInteraction(handlerNode)) return false;
    for (const auto& c : handlerNode.components())
        if (auto* h = dynamic_cast<PointerHandler*>(c.get()); h && ComponentOn(*c) && !h->IsInteractable())
            return false;
    return true;
}

bool HitsItself(const Node& node, const Rect& screenRect, Vector2 point) {
    for (const auto& c : node.components()) {
        auto* target = dynamic_cast<RaycastTarget*>(c.get());
        if (target && ComponentOn(*c) && target->IsRaycastTarget() && target->RaycastHit(point, screenRect))
            return true;
    }
    return false;
}

// Walks down with the placed rectangles, so that each node's rectangle is computed once.
bool Visit(Node& node, const WorldRect& placed, float screenHeight, Vector2 point, HitResult& out) {
    // Returning here skips the children too, so an inactive node hides its whole subtree from the
    // pointer.
    if (!node.activeSelf() || node.IsDestroyed()) return false;
    for (const auto& c : node.components())
        if (auto* group = dynamic_cast<const GroupOpacity*>(c.get());
            group && !group->destroyRequested() && group->enabled() && !group->blocksRaycasts())
            return false;
    // Children are tried last to first and before the node itself, so what is drawn on top gets
    // the first chance.
    const auto& children = node.children();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (Visit(**it, (*it)->PlaceIn(placed), screenHeight, point, out)) return true;
    // Placed rectangles count y upwards and screen points downwards. On a 960 high screen, a
    // rectangle from y 100 to 150 gets the screen y 960 - 150 = 810 and keeps its height of 50.
    const Rect screenRect{placed.rect.x, screenHeight - placed.rect.yMax(), placed.rect.width,
                          placed.rect.height};
    if (!HitsItself(node, screenRect, point)) return false;
    Node* handler = HandlerNode(node);
    // A hit on a non-interactable handler counts as a miss, so the search goes on to the nodes
    // behind it.
    if (handler && !Interactable(*handler)) return false;
    out.hit = &node;
    out.receiver = handler;
    return true;
}

template <typename F>
void ForEachHandler(Node& node, F&& f) {
    // Copy the handles first: a handler may destroy or add components.
    std::vector<Handle<Component>> handlers;
    for (const auto& c : node.components())
        if (dynamic_cast<PointerHandler*>(c.get()) && ComponentOn(*c)) handlers.emplace_back(c.get());
    // Each handle is checked again just before its call, so a handler that an earlier one
    // destroyed or disabled is skipped, and one added meanwhile is not called.
    for (auto& h : handlers)
        if (Component* c = h.get(); c && ComponentOn(*c)) f(*dynamic_cast<PointerHandler*>(c));
}

}  // namespace

Input::Input(App& app) : _app(app) {}

// Both halves join the queue together, so one frame handles them back to back with no move between
// them.
void Input::Tap(Vector2 p) {
    _queue.push_back(PointerCmd{PointerKind::Down, p});
    _queue.push_back(PointerCmd{PointerKind::Up, p});
}
void Input::PointerDown(Vector2 p) {
    _queue.push_back(PointerCmd{PointerKind::Down, p});
}
void Input::PointerMove(Vector2 p) {
    _queue.push_back(PointerCmd{PointerKind::Move, p});
}
void Input::PointerUp(Vector2 p) {
    _queue.push_back(PointerCmd{PointerKind::Up, p});
}
void Input::Scroll(Vector2 p, Vector2 delta) {
    _queue.push_back(ScrollCmd{p, delta});
}
void Input::TypeText(std::string utf8) {
    _queue.push_back(TextCmd{std::move(utf8)});
}
void Input::PressKey(Key key) {
    _queue.push_back(KeyCmd{key});
}

HitResult Input::HitTest(Vector2 point) const {
    HitResult result;
    auto scenes = _app.scenes().scenes();
    const float screenHeight = _app.screenSize().y;
    for (auto it = scenes.rbegin(); it != scenes.rend(); ++it)
        if (Visit((*it)->root(), (*it)->root().PlacedRect(), screenHeight, point, result)) return result;
    return {};
}

Node* Input::TapNode(Node& node) {
    // This may run outside RunFrame, and the handlers it calls may rely on App::Current().
    // Commands already queued stay there and are handled after this tap.
    ScopedCurrentApp current(_app);
    const Vector2 centre = node.ScreenRect().center();
    Down(centre);
    return Up(centre);
}

Node* Input::TapNode(std::string_view path) {
    Node* node = _app.scenes().FindInScenes(path);
    if (!node) return nullptr;
    return TapNode(*node);
}

bool Input::GetBackKeyUp() const {
    // The frame number starts at -1, which stands for no back key yet.
    return _backKeyFrame >= 0 && _backKeyFrame == _app.time().frameCount();
}

Component* Input::focused() const {
    const TextFocus* focus = _app.FindSlot<TextFocus>();
    return focus ? focus->focused() : nullptr;
}

void Input::SetFocus(Component* receiver) {
    // Clearing the focus must not create a TextFocus slot just to hold nothing.
    if (!receiver && !_app.FindSlot<TextFocus>()) return;
    _app.Slot<TextFocus>().Set(receiver);
}

void Input::ProcessQueue() {
    // Only what was queued before the frame: events that handlers queue wait for the next one,
    // so a handler that keeps queueing cannot hold the frame forever.
    std::deque<Command> now;
    now.swap(_queue);
    while (!now.empty()) {
        Command command = std::move(now.front());
        now.pop_front();
        Dispatch(command);
    }
}

void Input::Dispatch(const Command& command) {
    if (auto* p = std::get_if<PointerCmd>(&command)) {
        switch (p->kind) {
            case PointerKind::Down:
                Down(p->point);
                break;
            case PointerKind::Move:
                Move(p->point);
                break;
            case PointerKind::Up:
                Up(p->point);
                break;
        }
    } else if (auto* s = std::get_if<ScrollCmd>(&command)) {
        const HitResult hit = HitTest(s->point);
        const PointerEvent event{s->point, s->point};
        // Scrolling climbs from the node that was hit, not from its handler, until a handler uses
        // it. The short circuit on `used` also keeps the remaining handlers of that node from
        // being asked.
        for (Node* n = hit.hit; n; n = n->parent()) {
            bool used = false;
            ForEachHandler(*n, [&](PointerHandler& h) { used = used || h.OnScroll(event, s->delta); });
            if (used) break;
        }
    } else if (auto* t = std::get_if<TextCmd>(&command)) {
        // With nothing focused the cast gets a null pointer and gives one back, so the text falls
        // through to the event.
        if (auto* r = dynamic_cast<TextReceiver*>(focused()))
            r->OnText(t->text);
        else
            onUnfocusedText.Raise(t->text);
    } else if (auto* k = std::get_if<KeyCmd>(&command)) {
        if (k->key == Key::Escape) {
            // Recorded before the event is raised, so GetBackKeyUp() is already true for its
            // listeners. Escape is taken here even while a text field has the focus.
            _backKeyFrame = _app.time().frameCount();
            onBackKey.Raise();
        } else if (auto* r = dynamic_cast<TextReceiver*>(focused())) {
            r->OnKey(k->key);
        } else {
            onUnfocusedKey.Raise(k->key);
        }
    }
}

void Input::Down(Vector2 point) {
    const HitResult hit = HitTest(point);
    _pressed = hit.receiver;
    _pressPosition = point;
    _pressedInside = hit.receiver != nullptr;
    Component* receiver = nullptr;
    if (hit.receiver)
        for (const auto& c : hit.receiver->components())
            if (dynamic_cast<TextReceiver*>(c.get()) && ComponentOn(*c)) receiver = c.get();
    // With no enabled TextReceiver on the handler's node this passes nullptr, so pressing anywhere
    // else drops the focus.
    SetFocus(receiver);
    if (Node* pressed = _pressed.get()) {
        const PointerEvent event{point, point};
        ForEachHandler(*pressed, [&](PointerHandler& h) { h.OnPointerEnter(event); });
        if (Node* still = _pressed.get())
            ForEachHandler(*still, [&](PointerHandler& h) { h.OnPointerDown(event); });
    }
}

// Offers the drag to each enabled handler from the pressed node upwards and stops at the first
// that accepts. A list can thus take a drag that began on a button inside it.
bool Input::BeginDrag(Node& pressed, Vector2 point) {
    const PointerEvent event{point, _pressPosition};
    for (Node* n = &pressed; n; n = n->parent())
        for (const auto& c : n->components()) {
            auto* h = dynamic_cast<PointerHandler*>(c.get());
            if (h && ComponentOn(*c) && h->OnBeginDrag(event)) {
                _dragHandler = c.get();
                return true;
            }
        }
    return false;
}

void Input::Move(Vector2 point) {
    Node* pressed = _pressed.get();
    if (!pressed) return;
    if (!_dragging) {
        const Vector2 moved = point - _pressPosition;
        // Compares squares to avoid a root: a move of (6, 8) gives 36 + 64 = 100 and just reaches
        // the threshold of 10. If no handler accepts, the press stays a press and the next move
        // past the threshold asks again.
        if (moved.x * moved.x + moved.y * moved.y >= kDragThreshold * kDragThreshold &&
            BeginDrag(*pressed, point)) {
            _dragging = true;
            // Starting from the press position puts the threshold distance into the first delta:
            // pressed at y 100 and moved to 112, the handler gets 12, and a further move to 115
            // gives 3.
            _dragPoint = _pressPosition;
            if (_pressedInside) {
                // Cleared so that Up does not send a second exit.
                _pressedInside = false;
                const PointerEvent exit{point, _pressPosition};
                if (Node* still = _pressed.get())
                    ForEachHandler(*still, [&](PointerHandler& h) { h.OnPointerExit(exit); });
            }
        }
    }
    if (_dragging) {
        if (Component* c = _dragHandler.get(); c && ComponentOn(*c))
            dynamic_cast<PointerHandler*>(c)->OnDrag(PointerEvent{point, _pressPosition}, point - _dragPoint);
        // Updated even when the handler is off, so one that is enabled again gets no sudden jump.
        _dragPoint = point;
        return;
    }
    // Another receiver lying over the pressed node counts as outside. Enter and exit are sent only
    // when this state changes.
    const bool inside = HitTest(point).receiver == pressed;
    if (inside == _pressedInside) return;
    _pressedInside = inside;
    const PointerEvent event{point, _pressPosition};
    ForEachHandler(*pressed, [&](PointerHandler& h) {
        if (inside)
            h.OnPointerEnter(event);
        else
            h.OnPointerExit(event);
    });
}

Node* Input::Up(Vector2 point) {
    Node* pressed = _pressed.get();
    // The press and drag state is cleared before any handler runs, so one that calls back into
    // Input finds no press in progress.
    _pressed.Reset();
    const bool dragged = std::exchange(_dragging, false);
    const PointerEvent event{point, _pressPosition};
    if (dragged) {
        if (Component* c = _dragHandler.get(); c && ComponentOn(*c))
            dynamic_cast<PointerHandler*>(c)->OnEndDrag(event);
        _dragHandler.Reset();
    }
    if (!pressed) return nullptr;
    Handle<Node> keep(pressed);
    ForEachHandler(*pressed, [&](PointerHandler& h) { h.OnPointerUp(event); });
    pressed = keep.get();
    if (!pressed) return nullptr;
    // Tested after OnPointerUp has run, so a panel opened there over the node prevents the click.
    const bool clicked = !dragged && HitTest(point).receiver == pressed;
    if (clicked) ForEachHandler(*pressed, [&](PointerHandler& h) { h.OnPointerClick(event); });
    // Balances the enter sent by Down or Move; if the pointer had already left, the exit was sent
    // then.
    if (Node* still = keep.get(); still && _pressedInside)
        ForEachHandler(*still, [&](PointerHandler& h) { h.OnPointerExit(event); });
    _pressedInside = false;
    return clicked ? keep.get() : nullptr;
}

}  // namespace engine
