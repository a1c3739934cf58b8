// Notices: the one way up from the layers under the UI to the player's screen. The services, the
// backend manager and the match raise these events on the current App instead of calling the
// dialog overlay; the UI's one NoticePresenter (src/ui/framework/NoticePresenter.h, owned by the
// DialogBox instance) turns them into DialogBox dialogs, loading screens and toasts.
//
// Raising:
//   Notices::Alert({title, body, "Ok"}, ...)       a one-button alert;
//   Notices::Alert({title, body, "Yes", "No"}, ...) a two-button question;
//   Notices::Toast(text, seconds), Notices::ShowLoading(text), Notices::HideLoading(),
//   Notices::CloseAlert() (the alert on screen is answered as cancelled, as the back key does).
// The answer callback gets DialogBox's (ok, cancel) pair. Queries: showingDialog() and
// showingLoadingScreen() ask the presenter and read false while none is attached.
//
// Limits: with no presenter (a headless runner, a test without the boot scene, a device whose
// overlay failed to load) every raise does nothing and an alert's callback never runs, exactly
// as a dialog that the overlay drops; a raiser that must go on anyway keeps its own record (as
// RoomServiceManager::openAlert() does). Main thread only, per App.
#pragma once

#include <functional>
#include <string>

#include "engine/core/Event.h"

namespace engine {
class App;
}

namespace varn {

struct AlertNotice {
    std::string title;
    std::string body;
    // The button of a one-button alert, or "Yes" of a two-button question.
    std::string ok;
    // "No" of a two-button question; empty for a one-button alert.
    std::string no;
    std::function<void(bool ok, bool cancel)> onAnswer;
    // The loading screen goes first (a one-button alert otherwise shows under it).
    bool hideLoadingScreen = false;
};

class Notices {
  public:
    // What a presenter answers to the queries below.
    struct Queries {
        std::function<bool()> showingDialog;
        std::function<bool()> showingLoadingScreen;
    };

    static engine::Event<const AlertNotice&>& onAlertEvent();
    static engine::Event<const std::string&, double>& onToastEvent();
    static engine::Event<const std::string&>& onShowLoadingEvent();
    static engine::Event<>& onHideLoadingEvent();
    static engine::Event<>& onCloseAlertEvent();

    static void Alert(AlertNotice alert) { onAlertEvent().Raise(alert); }
    static void Toast(const std::string& text, double seconds) { onToastEvent().Raise(text, seconds); }
    static void ShowLoading(const std::string& text) { onShowLoadingEvent().Raise(text); }
    static void HideLoading() { onHideLoadingEvent().Raise(); }
    static void CloseAlert() { onCloseAlertEvent().Raise(); }

    static bool showingDialog();
    static bool showingLoadingScreen();

    // The presenter of `app` answers the queries from now on; Detach with the same owner forgets
    // them (a later presenter's queries are kept).
    static void AttachQueries(engine::App& app, const void* owner, Queries queries);
    static void DetachQueries(engine::App& app, const void* owner);
};

}  // namespace varn
