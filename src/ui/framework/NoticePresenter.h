// NoticePresenter: the one place where what the lower layers raise for the player is shown. It
// listens to the current App's Notices (src/player/Notices.h: alerts, two-button questions,
// toasts, the loading screen, "close the alert"; raised by RoomServiceManager, the match and
// whoever else sits under the UI) and to BackendManager::onAlertEvent, and shows them through
// DialogBox with the texts as raised. The DialogBox instance owns one presenter for as long as it
// is the instance, so the notices are shown exactly when an overlay exists; it answers
// Notices::showingDialog() / showingLoadingScreen() from the overlay.
//
// The backend's alerts name their texts by LKeys (looked up at the moment of showing) and are
// shown only while the menu scene's controller is registered with GameManager, where the login
// that raises them runs; dismissing one calls BackendManager::OnAlertDismissed.
//
// Limits: one dialog at a time, as DialogBox rules (a notice raised while a dialog is up is
// dropped and its callback never runs). Main thread only.
#pragma once

#include <vector>

#include "engine/core/Event.h"

namespace engine {
class App;
}

namespace varn {

struct AlertNotice;
struct BackendAlert;

class NoticePresenter {
  public:
    NoticePresenter() = default;
    NoticePresenter(const NoticePresenter&) = delete;
    NoticePresenter& operator=(const NoticePresenter&) = delete;
    ~NoticePresenter() { Detach(); }

    // Listens on `app` from now on (its events, its overlay).
    void Attach(engine::App& app);
    void Detach();
    bool attached() const { return !_subscriptions.empty(); }

    static void ShowAlert(const AlertNotice& alert);
    static void ShowBackendAlert(const BackendAlert& alert);

  private:
    engine::App* _app = nullptr;
    std::vector<engine::Subscription> _subscriptions;
};

}  // namespace varn
