// MatchWiring: the match scene's widgets found by path when the match engine wakes (a missing
// one is a layout error naming its path), and the scene's buttons, slider and text fields
// connected to the engine's operations. The connections go with the engine.
//
// Limits: a part of VarnGameManager, which owns it and keeps the widgets it finds; main thread
// only.
#pragma once

#include <string_view>
#include <vector>

#include "engine/core/Event.h"

namespace varn {

class VarnGameManager;

class MatchWiring {
  public:
    explicit MatchWiring(VarnGameManager& game) : _game(game) {}

    void Bind();
    void Unbind() { _subscriptions.clear(); }

  private:
    void FindWidgets();
    void FindTiles();
    void Connect();
    void BindButton(std::string_view path, void (VarnGameManager::*action)());

    VarnGameManager& _game;
    std::vector<engine::Subscription> _subscriptions;
};

}  // namespace varn
