// DialogBox: the facade every part of the app uses for dialogs, the loading screen and toasts.
// One per App: the first copy (in the boot scene) becomes the instance and survives scene
// changes; a later copy removes itself. The overlay (Dialog) is made on first use from the
// layout named by the field "overlay" (default "DialogOverlay") as a child of the facade's
// node, above every scene. If that layout cannot be read or has no Dialog, the error is logged
// and every operation does nothing from then on (the flags read false).
//
// Rules: a dialog asked for while one is showing is dropped and its callback never runs
// (callers that must be seen check showingDialog() first). A kept dialog (keepDialog) answers
// each press and stays up until ForceCloseDialogWithCancelCallback() or a loading screen
// removes it; the back key cannot close it. A two-button dialog with skipCallbackDelay answers
// Yes at once, No after the closing fade. Texts are shown as given, the title upper-cased.
// The instance owns the app's NoticePresenter, so the Notices that lower layers raise are shown
// here and nowhere else.
#pragma once

#include <functional>
#include <string>

#include "engine/core/Behaviour.h"
#include "src/ui/framework/Dialog.h"
#include "src/ui/framework/NoticePresenter.h"

namespace varn {

class DialogBox : public engine::Behaviour {
  public:
    static DialogBox* instance();
    // The overlay of the current App, made on first use; nullptr when there is none.
    static Dialog* dialog();

    static bool showingDialog();
    static bool showingLoadingScreen();

    static void Show(const std::string& title, const std::string& body, const std::string& ok,
                     Dialog::Callback callback, bool showNativeAd = false, bool autoClose = false,
                     float closeDelay = 2.0f, bool keepDialog = false);
    static void Show(const std::string& title, const std::string& body, const std::string& yes,
                     const std::string& no, Dialog::Callback callback, bool showNativeAd = false,
                     bool showCancelButton = false, bool skipCallbackDelay = false, bool keepDialog = false);
    static void ShowLoadingScreen(const std::string& status, bool canCancel = false,
                                  std::function<void()> cancelCallback = {}, bool showNativeAd = false,
                                  bool hideLoadingWheel = false);
    static void HideLoadingScreen();
    // Messages of 15 words or more get a line break before their eighth word.
    static void ShowToastMessage(const std::string& message, float showDuration = 2.0f);
    static void CloseDialogWithCancelCallback();
    static void ForceCloseDialogWithCancelCallback();

    // The toast's line-break rule on its own.
    static std::string BreakToastLines(const std::string& message);

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void OnDestroy() override;

  private:
    Dialog* EnsureOverlay();

    std::string _overlay = "DialogOverlay";
    engine::Handle<Dialog> _dialog;
    bool _isInstance = false;
    // Shows what the lower layers raise while this copy is the instance.
    NoticePresenter _presenter;
};

}  // namespace varn
