// Input: the taps, text and keys of one App. Events are queued (from the window, a bot or a
// test) and handled at the start of the next frame, in order; TapNode() taps at once.
//
// Hit testing: scenes from the top one down (the persistent scene first, then the latest
// loaded), nodes in reverse draw order (last child first, children before their parent). A
// node is a candidate when it is active, has an enabled RaycastTarget that reports a hit, is
// not under a GroupOpacity that stops raycasts, and its handler (the nearest PointerHandler
// on it or an ancestor) is interactable and not under a non-interactable GroupOpacity.
// The first candidate wins; one with no handler still takes the tap (a panel blocks what is
// behind it). A click is delivered when the pointer goes up on the handler it went down on.
//
// A press that moves kDragThreshold pixels becomes a drag of the nearest handler that takes
// it (see PointerHandler); the pressed widget then gets its exit and up but no click.
//
// Text goes to the focused TextReceiver (focus moves with pointer downs). Escape is the back
// key: GetBackKeyUp() is true during the frame that handled it, and onBackKey is raised then.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <variant>

#include "engine/core/Event.h"
#include "engine/core/Object.h"
#include "engine/core/Vector.h"
#include "engine/ui/PointerHandler.h"

namespace engine {

class App;
class Component;
class Node;

struct HitResult {
    Node* hit = nullptr;       // the node whose target was hit
    Node* receiver = nullptr;  // the node of its handler, if any
};

class Input {
  public:
    // Pixels a pressed pointer moves before the press turns into a drag.
    static constexpr float kDragThreshold = 10;

    explicit Input(App& app);

    void Tap(Vector2 screenPoint);
    void PointerDown(Vector2 screenPoint);
    void PointerMove(Vector2 screenPoint);
    void PointerUp(Vector2 screenPoint);
    void Scroll(Vector2 screenPoint, Vector2 delta);
    // Typed or pasted text, inserted at the focused field's caret.
    void TypeText(std::string utf8);
    void PressKey(Key key);
    void BackKey() { PressKey(Key::Escape); }

    // Taps the centre of the node's screen rectangle through the normal hit path, now.
    // Answers the node that received the click (nullptr when the tap hit nothing that
    // handles it), which may be another node if something covers this one.
    Node* TapNode(Node& node);
    Node* TapNode(std::string_view path);

    HitResult HitTest(Vector2 screenPoint) const;

    bool GetBackKeyUp() const;
    Event<> onBackKey;
    // Typed text and keys (not Escape) that no focused field takes: keyboard play of a screen.
    Event<std::string> onUnfocusedText;
    Event<Key> onUnfocusedKey;

    Component* focused() const;
    void SetFocus(Component* receiver);

    // Called by App at the start of each frame.
    void ProcessQueue();
    bool hasQueuedEvents() const { return !_queue.empty(); }

  private:
    enum class PointerKind { Down, Move, Up };
    struct PointerCmd {
        PointerKind kind;
        Vector2 point;
    };
    struct ScrollCmd {
        Vector2 point;
        Vector2 delta;
    };
    struct TextCmd {
        std::string text;
    };
    struct KeyCmd {
        Key key;
    };
    using Command = std::variant<PointerCmd, ScrollCmd, TextCmd, KeyCmd>;

    void Dispatch(const Command& command);
    void Down(Vector2 point);
    void Move(Vector2 point);
    Node* Up(Vector2 point);
    bool BeginDrag(Node& pressed, Vector2 point);

    App& _app;
    std::deque<Command> _queue;
    Handle<Node> _pressed;
    Vector2 _pressPosition;
    bool _pressedInside = false;
    // The handler that took the current drag, and where the pointer was at its last move.
    Handle<Component> _dragHandler;
    bool _dragging = false;
    Vector2 _dragPoint;
    std::int64_t _backKeyFrame = -1;
};

}  // namespace engine
