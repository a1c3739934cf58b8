/*
 * Bridges events to dialogs: Attach subscribes one handler per event and registers the two state
 * queries, and each handler forwards to DialogBox's static calls without touching the presenter
 * itself. Detach drops the subscriptions and the queries together, and can run repeatedly.
 */
#include "src/ui/framework/NoticePresenter.h"

#include <cassert>

#include "engine/app/App.h"

#include "src/backend/BackendManager.h"
#include "src/player/Game.h"
#include "src/player/GameManager.h"
#include "src/player/Notices.h"
#include "src/ui/framework/DialogBox.h"

namespace varn {

void NoticePresenter::Attach(engine::App& app) {
    // Attaching again starts from nothing, so no notice is handled twice.
    Detach();
    _app = &app;
    // The events are the App's own: reached while it is current, as during Awake.
    engine::App* current = engine::App::CurrentOrNull();
    assert(current == &app && "NoticePresenter: attach while the App is current");
    (void)current;
    _subscriptions.push_back(Notices::onAlertEvent().Subscribe([](const AlertNotice& a) { ShowAlert(a); }));
    _subscriptions.push_back(Notices::onToastEvent().Subscribe([](const std::string& text, double seconds) {
        DialogBox::ShowToastMessage(text, static_cast<float>(seconds));
    }));
    _subscriptions.push_back(Notices::onShowLoadingEvent().Subscribe(
        [](const std::string& text) { DialogBox::ShowLoadingScreen(text); }));
    _subscriptions.push_back(Notices::onHideLoadingEvent().Subscribe([] { DialogBox::HideLoadingScreen(); }));
    _subscriptions.push_back(Notices::onCloseAlertEvent().Subscribe([] {
        if (DialogBox::showingDialog()) DialogBox::CloseDialogWithCancelCallback();
    }));
    _subscriptions.push_back(
        BackendManager::onAlertEvent().Subscribe([](const BackendAlert& a) { ShowBackendAlert(a); }));
    // The presenter passes its own address along with the queries, and Detach hands over the same
    // address to withdraw them.
    Notices::AttachQueries(
        app, this,
        {[] { return DialogBox::showingDialog(); }, [] { return DialogBox::showingLoadingScreen(); }});
}

void NoticePresenter::Detach() {
    _subscriptions.clear();
    // The null check lets OnDestroy and the destructor both call Detach: the second call finds no
    // App and withdraws nothing.
    if (_app) Notices::DetachQueries(*_app, this);
    _app = nullptr;
}

void NoticePresenter::ShowAlert(const AlertNotice& alert) {
    // An overlay that cannot be made shows nothing; the raiser keeps its own record.
    if (!DialogBox::dialog()) return;
    if (alert.hideLoadingScreen) DialogBox::HideLoadingScreen();
    // An empty "no" text selects the one-button form; otherwise alert.ok labels the yes button of
    // a two-button question.
    if (alert.no.empty())
        DialogBox::Show(alert.title, alert.body, alert.ok, alert.onAnswer);
    else
        DialogBox::Show(alert.title, alert.body, alert.ok, alert.no, alert.onAnswer);
}

void NoticePresenter::ShowBackendAlert(const BackendAlert& alert) {
    GameManager* manager = GameManager::instance();
    if (!manager || !manager->introScreenUIController) return;
    if (alert.hideLoadingScreen) DialogBox::HideLoadingScreen();
    // Copied out because the answer comes after this function has returned, when the alert
    // reference may no longer be valid.
    const AlertFollowUp followUp = alert.followUp;
    DialogBox::Show(Game::GetLocTxt(alert.title), Game::GetLocTxt(alert.body), Game::GetLocTxt(alert.button),
                    [followUp](bool, bool) {
                        // Both answer flags are ignored, so a press and a cancel lead to the same
                        // follow-up. The backend is looked up at that moment, as it may have gone
                        // since the alert was shown.
                        if (BackendManager* backend = BackendManager::instance())
                            backend->OnAlertDismissed(followUp);
                    });
}

}  // namespace varn
