// Dialog: the overlay that shows the app's modal messages, on the root of the dialog overlay
// layout (assets/layouts/DialogOverlay.json), with three layers: a message dialog (one button,
// or two with an optional cancel button), a full-screen loading screen with a status line and a
// turning wheel, and a toast that fades out by itself (and slides up into place when the layout
// gives the toast a UIPanelAnimator with a "ToastIn" animation). Callers go through the DialogBox facade,
// which drops a dialog request while one is showing. The dialog and the loading screen exclude
// each other (opening one force-hides the other); the toast is independent.
//
// Every fade lasts TWEENSPEED on the App's tweens; start actions run on the first frame after a
// fade is asked for. One fade per layer: a new fade of a layer replaces the one running, so a
// layer shown again during its fade-out is not switched off by the old fade's end. A dialog
// that is closing takes no more presses, so its answer is given once.
//
// Native adverts: the ads side of these hooks is empty, so showNativeAd has no effect.
#pragma once

#include <functional>
#include <string>

#include "engine/anim/TweenRunner.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"

namespace engine {
class GroupOpacity;
class Label;
class Node;
}  // namespace engine

namespace varn {

class UIButton;
class UIPanelAnimator;

class Dialog : public engine::Behaviour {
  public:
    // response: true for OK or Yes, false for No. didCancel: closed by a cancel request (back
    // key, cancel button, forced close); response is then false.
    using Callback = std::function<void(bool response, bool didCancel)>;
    static constexpr double TWEENSPEED = 0.5;
    static constexpr float kPanelStartY = 1000;

    void Show(const std::string& title, const std::string& body, const std::string& ok, bool autoClose,
              bool keepDialog);
    void Show(const std::string& title, const std::string& body, const std::string& yes,
              const std::string& no, bool showCancelButton, bool skipCallbackDelay, bool keepDialog);
    void ShowLoading(const std::string& status, bool canCancel = false,
                     std::function<void()> cancelCallback = {}, bool hideLoadingWheel = false);
    void HideLoading();
    void UpdateLoadingScreenText(const std::string& status);
    void ShowToast(const std::string& message, double showDuration);
    void HideDialog();
    void ForceHideDialog();
    void CloseDialogWithCancelCallback(bool forceClose = false);

    bool showingDialogScreen() const { return _showingDialogScreen; }
    bool showingLoadingScreen() const { return _showingLoadingScreen; }
    bool keepDialog() const { return _keepDialog; }
    bool skipCallbackDelay() const { return _skipCallbackDelay; }
    bool canCancelLoadingScreen() const { return _canCancelLoadingScreen; }

    // Set by the facade before Show.
    Callback callback;

    // The overlay's elements, for the screens' tests and the renderer.
    engine::Label& title() const { return *_title; }
    engine::Label& body() const { return *_body; }
    UIButton& okButton() const { return *_okButton; }
    UIButton& yesButton() const { return *_yesButton; }
    UIButton& noButton() const { return *_noButton; }
    engine::Node& cancelButton() const { return *_cancelButton; }
    engine::Node& dialogPanel() const { return *_dialogPanel; }
    engine::Node& loadingScreen() const { return *_loadingScreen; }
    engine::Label& loadingText() const { return *_loadingText; }
    engine::Node& loadingWheel() const { return *_loadingWheel; }
    engine::Node& cancelLoadingButton() const { return *_cancelLoadingButton; }
    engine::Node& toastScreen() const { return *_toastScreen; }
    engine::Label& toastText() const { return *_toastText; }
    engine::GroupOpacity& dialogScreenCanvasGroup() const { return *_dialogGroup; }
    engine::GroupOpacity& loadingScreenCanvasGroup() const { return *_loadingGroup; }
    engine::GroupOpacity& toastScreenCanvasGroup() const { return *_toastGroup; }

  protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void Update() override;

  private:
    enum class Layer { Dialog, Loading, Toast };
    void Fade(Layer layer, bool in, std::function<void()> onStart, std::function<void()> onEnd);
    // What both dialog kinds do before their buttons are set, and the panel's entrance after.
    void Prepare(const std::string& title, const std::string& body, bool keep, bool skipDelay);
    void SlideIn();
    void OnOkOrYes();
    void OnNo();
    // The yes or no press: answers at once for a kept dialog, else after the closing fade.
    void CloseAnswering(bool response);
    void Answer(bool response, bool didCancel);
    void PlaySlide();
    void HideToast();

    engine::Label* _title = nullptr;
    engine::Label* _body = nullptr;
    UIButton* _okButton = nullptr;
    UIButton* _yesButton = nullptr;
    UIButton* _noButton = nullptr;
    engine::Label* _okButtonText = nullptr;
    engine::Label* _yesButtonText = nullptr;
    engine::Label* _noButtonText = nullptr;
    engine::Node* _cancelButton = nullptr;
    engine::Node* _dialogPanel = nullptr;
    engine::Node* _dialogBackdrop = nullptr;
    UIPanelAnimator* _dialogPanelAnimator = nullptr;
    engine::Node* _loadingScreen = nullptr;
    engine::Label* _loadingText = nullptr;
    engine::Node* _loadingWheel = nullptr;
    UIPanelAnimator* _loadingWheelAnimator = nullptr;
    engine::Node* _cancelLoadingButton = nullptr;
    engine::Node* _toastScreen = nullptr;
    engine::Label* _toastText = nullptr;
    UIPanelAnimator* _toastAnimator = nullptr;  // optional
    engine::GroupOpacity* _dialogGroup = nullptr;
    engine::GroupOpacity* _loadingGroup = nullptr;
    engine::GroupOpacity* _toastGroup = nullptr;

    bool _showingDialogScreen = false;
    bool _showingLoadingScreen = false;
    bool _keepDialog = false;
    bool _skipCallbackDelay = false;
    bool _canCancelLoadingScreen = false;
    std::function<void()> _cancelLoadingScreenCallback;
    // Per dialog shown: answered already (a skip-delay Yes answers before its fade ends).
    bool _answered = false;
    engine::TweenId _fades[3] = {0, 0, 0};
    std::vector<engine::Subscription> _subscriptions;
};

}  // namespace varn
