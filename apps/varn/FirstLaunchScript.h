// FirstLaunchScript: plays the first launch like a person would, for screenshots of a fresh
// data directory: English on the language buttons, then in the guest login window a name, the
// first avatar and the submit button, then Yes to the one question of a first login (may the
// game show notifications). It only taps and types through the App's input, so the
// game's own flow (and its checks) decide what happens. Each step waits until its widget is
// shown and is tried again after a pause while it stays shown (a tap during a screen
// transition is dropped by the game). A widget that is missing is simply never tapped.
#pragma once

#include <string>

namespace engine {
class App;
class Node;
}  // namespace engine

namespace varn::app {

class FirstLaunchScript {
  public:
    static constexpr const char* kGuestName = "Guest Player";

    void Step(engine::App& app);
    int actions() const { return _actions; }

  private:
    static engine::Node* Shown(engine::App& app, const std::string& path);
    bool Due(engine::App& app, double& last) const;

    double _lastLanguage = -1;
    double _lastGuest = -1;
    double _lastQuestion = -1;
    int _actions = 0;
};

}  // namespace varn::app
