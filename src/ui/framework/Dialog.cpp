/*
 * Drives three overlay layers, a dialog, a loading screen and a toast, each faded by Fade with one
 * tween id per layer. Both Show overloads pass through Prepare and SlideIn; a button press passes
 * through CloseAnswering and Answer to `callback`, which is set from outside these methods. Dialog
 * and loading screen replace each other, since opening either first calls ForceHideDialog, while
 * the toast runs independently. Layers are switched on when their fade begins, not when it is
 * requested, so a pending fade must be cancelled before its layer is hidden.
 */
#include "src/ui/framework/Dialog.h"

#include "engine/app/App.h"
#include "engine/app/Input.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Node.h"
#include "engine/ui/GroupOpacity.h"
#include "engine/ui/Label.h"
#include "src/match/SoundManager.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "src/ui/framework/UIPanelAnimator.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(Dialog);

namespace {

// Upper case for ASCII and the Latin-1 letters of the game's six languages (à..þ but ÷, and
// ß stays as it is); other characters pass through unchanged.
std::string UpperCase(const std::string& text) {
    std::string out = text;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        } else if (c == 0xC3 && i + 1 < out.size()) {
            // These letters are two bytes in UTF-8, and the capital's second byte is 0x20 lower: é
            // is C3 A9 and becomes C3 89, É. The second byte is then skipped whether or not it
            // changed.
            const auto next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7) out[i + 1] = static_cast<char>(next - 0x20);
            ++i;
        }
    }
    return out;
}

}  // namespace

void Dialog::Awake() {
    _dialogGroup = &Require<engine::GroupOpacity>("DialogScreen");
    _dialogBackdrop = &RequireNode("DialogScreen/Backdrop");
    _dialogPanel = &RequireNode("DialogScreen/DialogPanel");
    _dialogPanelAnimator = &Require<UIPanelAnimator>("DialogScreen/DialogPanel");
    _title = &Require<engine::Label>("DialogScreen/DialogPanel/Title");
    _body = &Require<engine::Label>("DialogScreen/DialogPanel/Body");
    _okButton = &Require<UIButton>("DialogScreen/DialogPanel/OkButton");
    _yesButton = &Require<UIButton>("DialogScreen/DialogPanel/YesButton");
    _noButton = &Require<UIButton>("DialogScreen/DialogPanel/NoButton");
    _okButtonText = &Require<engine::Label>("DialogScreen/DialogPanel/OkButton/Text");
    _yesButtonText = &Require<engine::Label>("DialogScreen/DialogPanel/YesButton/Text");
    _noButtonText = &Require<engine::Label>("DialogScreen/DialogPanel/NoButton/Text");
    _cancelButton = &RequireNode("DialogScreen/DialogPanel/CancelButton");
    // The result is unused: the call makes sure the button component exists, since OnEnable
    // dereferences it without a null check. The same goes for the loading screen's cancel button
    // below.
    Require<UIButton>("DialogScreen/DialogPanel/CancelButton");
    _loadingGroup = &Require<engine::GroupOpacity>("LoadingScreen");
    _loadingScreen = &RequireNode("LoadingScreen");
    _loadingText = &Require<engine::Label>("LoadingScreen/LoadingText");
    _loadingWheel = &RequireNode("LoadingScreen/LoadingWheel");
    _loadingWheelAnimator = &Require<UIPanelAnimator>("LoadingScreen/LoadingWheel");
    _cancelLoadingButton = &RequireNode("LoadingScreen/CancelLoadingButton");
    Require<UIButton>("LoadingScreen/CancelLoadingButton");
    _toastGroup = &Require<engine::GroupOpacity>("ToastScreen");
    _toastScreen = &RequireNode("ToastScreen");
    _toastText = &Require<engine::Label>("ToastScreen/ToastText");
    // Optional, unlike the widgets above: without an animator the toast just fades, and ShowToast
    // checks for null.
    _toastAnimator = _toastScreen->GetComponent<UIPanelAnimator>();

    // Idle: every layer hidden.
    ForceHideDialog();
    _dialogGroup->SetAlpha(0);
    _toastScreen->SetActive(false);
    _toastGroup->SetAlpha(0);
}

void Dialog::OnEnable() {
    _subscriptions.clear();
    _subscriptions.push_back(_okButton->onButtonPressAction.Subscribe([this] { OnOkOrYes(); }));
    _subscriptions.push_back(_yesButton->onButtonPressAction.Subscribe([this] { OnOkOrYes(); }));
    _subscriptions.push_back(_noButton->onButtonPressAction.Subscribe([this] { OnNo(); }));
    _subscriptions.push_back(_cancelButton->GetComponent<UIButton>()->onButtonPress.Subscribe(
        [] { DialogBox::CloseDialogWithCancelCallback(); }));
    _subscriptions.push_back(
        _cancelLoadingButton->GetComponent<UIButton>()->onButtonPressAction.Subscribe([this] {
            // HideLoading clears the first flag at once, so a second press during the fade does
            // nothing.
            if (_showingLoadingScreen && _canCancelLoadingScreen) {
                HideLoading();
                // Taking the callback out of the member lets it run once at most, and the local
                // copy is unaffected if a new loading screen stores another callback meanwhile.
                auto cancel = std::exchange(_cancelLoadingScreenCallback, nullptr);
                // Waits as long as the fade-out lasts, so the caller's reaction comes when the
                // loading screen is about gone.
                InvokeDelayed("CancelLoading", TWEENSPEED, [cancel] {
                    if (cancel) cancel();
                });
            }
        }));
}

void Dialog::OnDisable() {
    _subscriptions.clear();
}

void Dialog::Update() {
    // Runs before the screen controllers' back-key check (theirs is in LateUpdate).
    if (!app()->input().GetBackKeyUp()) return;
    // The back key works like the loading screen's cancel button, under the same two conditions
    // and with the same delayed callback. It does not act on dialogs here.
    if (!_showingLoadingScreen || !_canCancelLoadingScreen) return;
    HideLoading();
    auto cancel = std::exchange(_cancelLoadingScreenCallback, nullptr);
    InvokeDelayed("CancelLoading", TWEENSPEED, [cancel] {
        if (cancel) cancel();
    });
}

// Starts a layer's fade in place of one already running. It goes from 0 to 1 or from 1 to 0
// whatever the current alpha is. `onStart` runs when the tween begins and `onEnd` when it
// completes.
void Dialog::Fade(Layer layer, bool in, std::function<void()> onStart, std::function<void()> onEnd) {
    const auto index = static_cast<std::size_t>(layer);
    engine::TweenRunner& tweens = app()->tweens();
    // Two live tweens on one layer would both write its alpha, so the earlier one goes first.
    if (_fades[index]) tweens.Cancel(_fades[index]);
    engine::GroupOpacity* group = layer == Layer::Dialog    ? _dialogGroup
                                  : layer == Layer::Loading ? _loadingGroup
                                                            : _toastGroup;
    engine::Handle<engine::GroupOpacity> target(group);
    engine::TweenSettings settings;
    settings.ease = in ? engine::Ease::OutCirc : engine::Ease::InCirc;
    settings.onStart = std::move(onStart);
    settings.onComplete = [this, index, end = std::move(onEnd)] {
        // Cleared before `end` runs, because `end` may start another fade on this layer, whose id
        // must not be overwritten with 0.
        _fades[index] = 0;
        if (end) end();
    };
    _fades[index] = tweens.TweenFloat(
        this, in ? 0.0f : 1.0f, in ? 1.0f : 0.0f, TWEENSPEED,
        [target](float alpha) {
            if (target) target->SetAlpha(alpha);
        },
        settings);
}

void Dialog::PlaySlide() {
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(AudioClips::Slide, 1.0f);
}

// The one-button form. With `autoClose` even the OK button is hidden, leaving the player nothing
// to press, so the dialog has to be closed from code; no timer is started here.
void Dialog::Show(const std::string& titleText, const std::string& bodyText, const std::string& ok,
                  bool autoClose, bool keep) {
    Prepare(titleText, bodyText, keep, false);
    _okButtonText->SetText(ok);
    _cancelButton->SetActive(false);
    // Comes after Prepare, which switches all the buttons off. The yes and no buttons stay off in
    // this form.
    _okButton->node().SetActive(!autoClose);
    SlideIn();
}

// The two-button form. `skipDelay` lets a yes run the callback without waiting for the closing
// fade; a no still waits.
void Dialog::Show(const std::string& titleText, const std::string& bodyText, const std::string& yes,
                  const std::string& no, bool showCancelButton, bool skipDelay, bool keep) {
    Prepare(titleText, bodyText, keep, skipDelay);
    _yesButtonText->SetText(yes);
    _noButtonText->SetText(no);
    _yesButton->node().SetActive(true);
    _noButton->node().SetActive(true);
    _cancelButton->SetActive(showCancelButton);
    SlideIn();
}

void Dialog::Prepare(const std::string& titleText, const std::string& bodyText, bool keep, bool skipDelay) {
    // Has to come first: it clears the showing flag that is set below and removes what the
    // previous dialog or loading screen left on. The replaced dialog's callback is not run.
    ForceHideDialog();
    _keepDialog = keep;
    _skipCallbackDelay = skipDelay;
    _showingDialogScreen = true;
    _answered = false;
    _title->SetText(UpperCase(titleText));
    _body->SetText(bodyText);
}

void Dialog::SlideIn() {
    // The last closing switched input off for the whole group, so without this the new dialog's
    // buttons would stay dead.
    _dialogGroup->SetInteractable(true);
    Fade(Layer::Dialog, true,
         [this] {
             _dialogPanel->rect().anchoredPosition = {0, kPanelStartY};
             // The closing animation left the panel shrunk: every dialog comes in at full size.
             _dialogPanel->rect().localScale = {1, 1, 1};
             _dialogBackdrop->SetActive(true);
             _dialogPanel->SetActive(true);
             _dialogPanelAnimator->Play("DialogPanelAnimation");
         },
         {});
}

void Dialog::OnOkOrYes() {
    CloseAnswering(true);
}

void Dialog::OnNo() {
    CloseAnswering(false);
}

// Normal order is exit animation, fade, then the callback from the fade's end. The showing flag
// remains true during that fade, so it is the group's lost interactivity that blocks a second
// press.
void Dialog::CloseAnswering(bool response) {
    if (!_showingDialogScreen) return;
    // A kept dialog is answered without closing, so its callback runs again on each press.
    if (_keepDialog) {
        Answer(response, false);
        return;
    }
    PlaySlide();
    // Closing: no second answer from another press during the fade.
    _dialogGroup->SetInteractable(false);
    _dialogPanelAnimator->Play("DialogPanelAnimationExit");
    Fade(Layer::Dialog, false, {}, [this, response] {
        // Skips the callback if a cancel has already answered this dialog while it was fading.
        if (!_answered) Answer(response, false);
    });
    // Only a yes may skip the wait; after the fade is asked for, so that a dialog opened by the
    // callback replaces the fade.
    if (response && _skipCallbackDelay) Answer(true, false);
}

void Dialog::Answer(bool response, bool didCancel) {
    _answered = true;
    // Hiding comes before the callback; the other way round, it would close a dialog that the
    // callback had just opened.
    if (!_keepDialog) ForceHideDialog();
    // A copy: the callback may open the next dialog, which sets a new callback.
    if (Callback run = callback) run(response, didCancel);
}

// Closes with the usual animation but without running `callback`; callers that need an answer
// delivered use CloseAnswering or the cancel path.
void Dialog::HideDialog() {
    _dialogGroup->SetInteractable(false);
    _dialogPanelAnimator->Play("DialogPanelAnimationExit");
    Fade(Layer::Dialog, false, {}, [this] { ForceHideDialog(); });
}

// Hides the dialog and loading layers at once, without animation or callbacks. The toast is left
// alone, so a message stays up when a dialog opens over it.
void Dialog::ForceHideDialog() {
    _showingDialogScreen = false;
    _showingLoadingScreen = false;
    // A fade asked for but not begun would switch its layer back on.
    for (Layer layer : {Layer::Dialog, Layer::Loading}) {
        auto& fade = _fades[static_cast<std::size_t>(layer)];
        if (fade) app()->tweens().Cancel(fade);
        fade = 0;
    }
    _dialogPanel->SetActive(false);
    _dialogBackdrop->SetActive(false);
    _okButton->node().SetActive(false);
    _yesButton->node().SetActive(false);
    _noButton->node().SetActive(false);
    _loadingScreen->SetActive(false);
}

// Reports a cancel as (false, true), which a callback can tell from a plain no, (false, false).
// Unlike a button answer it does not wait for the fade, and it closes a kept dialog too. If the
// callback opens another dialog, Prepare cancels the fade begun here.
void Dialog::CloseDialogWithCancelCallback(bool forceClose) {
    _answered = true;
    if (forceClose)
        ForceHideDialog();
    else
        HideDialog();
    if (Callback run = callback) run(false, true);
}

void Dialog::ShowLoading(const std::string& status, bool canCancel, std::function<void()> cancelCallback,
                         bool hideLoadingWheel) {
    // An open dialog gives way to the loading screen, and its callback is not called.
    ForceHideDialog();
    _cancelLoadingScreenCallback = std::move(cancelCallback);
    _canCancelLoadingScreen = canCancel;
    _showingLoadingScreen = true;
    // Set before the fade is requested, because the fade's start reads the wheel's active state to
    // decide whether to animate it.
    _loadingWheel->SetActive(!hideLoadingWheel);
    _cancelLoadingButton->SetActive(false);
    _loadingText->SetText(status);
    Fade(Layer::Loading, true,
         [this] {
             _loadingScreen->SetActive(true);
             if (_loadingWheel->activeSelf()) _loadingWheelAnimator->Play("LoadingWheel");
         },
         {});
}

void Dialog::HideLoading() {
    // Cleared immediately, although the screen stays visible until the fade ends, so that a second
    // cancel in between is ignored.
    _showingLoadingScreen = false;
    _showingDialogScreen = false;
    Fade(Layer::Loading, false, {}, [this] {
        _loadingScreen->SetActive(false);
        _showingLoadingScreen = false;
    });
}

void Dialog::UpdateLoadingScreenText(const std::string& status) {
    // Changes the text alone; it neither shows the loading screen nor affects its fade.
    _loadingText->SetText(status);
}

void Dialog::ShowToast(const std::string& message, double showDuration) {
    _toastText->SetText(message);
    // Only a toast that comes up slides; one that replaces a showing text stays where it is.
    const bool slide = !_toastScreen->activeSelf() && _toastAnimator && _toastAnimator->Has("ToastIn");
    // Whether to slide is decided before this call, since the fade's start activates the screen
    // and the test would then always fail. A toast arriving during another's fade-out also cancels
    // that fade, which would otherwise switch the screen off.
    Fade(Layer::Toast, true,
         [this, slide] {
             _toastScreen->SetActive(true);
             if (slide) _toastAnimator->Play("ToastIn");
         },
         {});
    // Drops the earlier toast's pending hide. With two 2 s toasts at 0 s and 1.5 s, the second
    // stays until 3.5 s instead of vanishing at 2 s. The duration includes the fade-in.
    CancelInvoke("HideToast");
    InvokeDelayed("HideToast", showDuration, [this] { HideToast(); });
}

void Dialog::HideToast() {
    // The node stays active until the fade is over, which is why a toast shown in that time
    // replaces the text in place.
    Fade(Layer::Toast, false, {}, [this] { _toastScreen->SetActive(false); });
}

}  // namespace varn
