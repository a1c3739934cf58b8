// GameRedirectSystem: the operators' switch that moves this app's players to another app. The
// title data "gameredirectconfig_skin3" holds one element per skin:
// {"android": {"suspended": bool, "forceupdate": bool, "targetapp": "package.id"}}. A suspended
// skin with a target shows, after each backend set-up, the dialog that sends the player to the
// target's store page: with "Later" as a choice, or (forceupdate) as a notice that cannot be
// dismissed and whose Download opens the store each time it is pressed.
//
// The title data is outside input: an element that is missing or malformed does nothing (and is
// logged), and the target must be a package id before it reaches the store page (StorePage).
#pragma once

#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"

namespace varn {

class GameRedirectSystem : public engine::Behaviour {
  public:
    std::string targetAppID;
    bool forceupdate = false;
    bool suspended = false;

    // While a redirect dialog is up (per device).
    static bool showingRedirectDilaog();
    static void SetShowingRedirectDilaog(bool showing);

    void Init();
    void ProcessJson(const std::string& json);
    void DownloadNow();
    void DownloadLater();

  protected:
    void OnEnable() override;
    void OnDisable() override;
    void LateUpdate() override;

  private:
    engine::Subscription _setupComplete;
};

}  // namespace varn
