// UINotificationBanner: what the three chat banners share. A banner is a rectangle that slides
// in from the top edge (0, hideYPosition) to (0, 0) and back, 0.5 s out-back after 0.2 s, with
// the tap sound on the way in. It listens to its Game event while it is active; what arrives
// waits in a queue, which one routine at a time works through, showing one item after another
// (items that arrive meanwhile are shown after the current batch).
#pragma once

#include <deque>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"
#include "engine/core/Routine.h"

namespace engine {
class Label;
}

namespace varn {

class UINotificationBanner : public engine::Behaviour {
  public:
    static constexpr double kSlideSeconds = 0.5;
    static constexpr double kSlideDelay = 0.2;

    void Deserialize(engine::Fields& fields) override;
    void HidePanel();
    // Queues an item and starts working the queue unless it is being worked.
    void Enqueue(const std::string& item);

    const std::deque<std::string>& messagesStack() const { return _messagesStack; }
    bool handlingStack() const { return _handlingStack; }
    const engine::Label& statusLabel() const { return *_statusLabel; }
    engine::Node& root() const { return *_root; }

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    // The subscription to the banner's Game event.
    virtual engine::Subscription Listen() = 0;
    // Shows one item and finishes when its showing is over.
    virtual engine::Routine Show(std::string item) = 0;
    void SlideIn();
    void SetStatus(const std::string& text);
    float _hideYPosition = 200;

  private:
    engine::Routine WorkStack();
    void Slide(float fromY, float toY);

    std::string _rootPath = "Root";
    std::string _labelPath = "Root/StatusLabel";
    engine::Node* _root = nullptr;
    engine::Label* _statusLabel = nullptr;
    std::deque<std::string> _messagesStack;
    bool _handlingStack = false;
    engine::Subscription _listening;
};

// A request banner (friend or game request): shown until Accept or Reject is pressed.
class UIRequestBanner : public UINotificationBanner {
  public:
    virtual void Accept() = 0;
    virtual void Reject() = 0;
    bool respondedToButtons() const { return _respondedToButtons; }

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    engine::Routine WaitForAnswer();
    // Marks the item answered and slides the banner out.
    void Answered();
    bool _respondedToButtons = false;

  private:
    std::string _acceptPath = "Root/AcceptButton";
    std::string _rejectPath = "Root/RejectButton";
    engine::Subscription _accept, _reject;
};

}  // namespace varn
