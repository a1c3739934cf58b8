/*
 * The static calls reach the screen through dialog(), which takes the current instance and has
 * EnsureOverlay reuse the overlay or build it, so even a query such as showingDialog() can load
 * the layout. With no overlay they return without effect, or with false. A request that gets past
 * the showing check leaves its callback on the overlay before the overlay's own Show runs. Awake
 * claims the instance and then starts the presenter, whose notices come back in through these same
 * static calls; OnDestroy undoes both.
 */
#include "src/ui/framework/DialogBox.h"

#include <vector>

#include "engine/app/App.h"
#include "engine/app/SingleInstance.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/LayoutError.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/scene/LayoutLoader.h"
#include "src/match/SoundManager.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(DialogBox);

namespace {

void PlayOnce(AudioClips clip) {
    // A missing SoundManager only costs the sound; the dialog, toast or loading screen still
    // appears.
    if (SoundManager* sound = SoundManager::instance()) sound->PlayOneShot(clip, 1.0f);
}

}  // namespace

DialogBox* DialogBox::instance() {
    return engine::SingleInstance<DialogBox>::Get();
}

Dialog* DialogBox::dialog() {
    DialogBox* box = instance();
    return box ? box->EnsureOverlay() : nullptr;
}

void DialogBox::Deserialize(engine::Fields& fields) {
    _overlay = fields.Get("overlay", _overlay);
}

void DialogBox::Awake() {
    if (!engine::SingleInstance<DialogBox>::Claim(*this)) return;
    // Remembers that the claim succeeded, so that OnDestroy of a copy that lost the claim does not
    // release the instance held by another.
    _isInstance = true;
    // The overlay covers the whole screen, above the scenes.
    node().rect().FillParent();
    _presenter.Attach(*app());
}

void DialogBox::OnDestroy() {
    _presenter.Detach();
    if (_isInstance) engine::SingleInstance<DialogBox>::Release(*this);
}

Dialog* DialogBox::EnsureOverlay() {
    // The handle is tested for null and for a node already marked destroyed; in either case the
    // overlay is built again from the layout.
    if (Dialog* made = _dialog.get(); made && !made->IsDestroyed()) return made;
    // Without an App this returns null but keeps the layout name, so a later call can still
    // succeed. An empty name means an earlier attempt failed.
    if (_overlay.empty() || !app()) return nullptr;
    const std::string file = _overlay + ".json";
    std::unique_ptr<engine::Node> tree;
    try {
        tree =
            engine::LayoutLoader::LoadFile(app()->scenes().layoutsDir() / file, _overlay, "layouts/" + file);
        tree->rect().FillParent();
        engine::Node& added = node().AddChild(std::move(tree));
        Dialog* found = added.GetComponentInChildren<Dialog>(true);
        if (!found) {
            engine::Log::Error("DialogBox: the overlay layout " + file + " has no Dialog");
            added.Destroy();
            // Clearing the name makes the failure final: later calls stop at the empty check above
            // instead of reading the file and logging the same error every time. The catch below
            // does the same.
            _overlay.clear();
            return nullptr;
        }
        _dialog = found;
        return found;
    } catch (const engine::LayoutError& error) {
        engine::Log::Error(std::string("DialogBox: cannot make the overlay: ") + error.what());
        _overlay.clear();
        return nullptr;
    }
}

bool DialogBox::showingDialog() {
    Dialog* d = dialog();
    return d && d->showingDialogScreen();
}

bool DialogBox::showingLoadingScreen() {
    Dialog* d = dialog();
    return d && d->showingLoadingScreen();
}

void DialogBox::Show(const std::string& title, const std::string& body, const std::string& ok,
                     Dialog::Callback callback, bool /*showNativeAd*/, bool autoClose, float closeDelay,
                     bool keepDialog) {
    DialogBox* box = instance();
    Dialog* d = dialog();
    if (!d) return;
    if (autoClose) {
        // The delayed call holds a handle instead of a raw pointer, because the overlay may be
        // gone by the time closeDelay has passed.
        engine::Handle<Dialog> target(d);
        box->InvokeDelayed("AutoClose", closeDelay, [target] {
            if (target) target->ForceHideDialog();
        });
    }
    PlayOnce(AudioClips::Slide);
    PlayOnce(AudioClips::ButtonTap);
    if (d->showingDialogScreen()) return;  // dropped: one dialog at a time
    // Stored only after the showing check, so a dropped request cannot replace the callback that
    // the dialog on screen still has to answer.
    d->callback = std::move(callback);
    d->Show(title, body, ok, autoClose, keepDialog);
}

void DialogBox::Show(const std::string& title, const std::string& body, const std::string& yes,
                     const std::string& no, Dialog::Callback callback, bool /*showNativeAd*/,
                     bool showCancelButton, bool skipCallbackDelay, bool keepDialog) {
    Dialog* d = dialog();
    if (!d) return;
    // The loading screen goes before the showing check, so it is taken down even when the question
    // itself is then dropped.
    if (d->showingLoadingScreen()) d->HideLoading();
    PlayOnce(AudioClips::Slide);
    PlayOnce(AudioClips::Slide);
    if (d->showingDialogScreen()) return;  // dropped: one dialog at a time
    d->callback = std::move(callback);
    d->Show(title, body, yes, no, showCancelButton, skipCallbackDelay, keepDialog);
}

void DialogBox::ShowLoadingScreen(const std::string& status, bool canCancel,
                                  std::function<void()> cancelCallback, bool /*showNativeAd*/,
                                  bool hideLoadingWheel) {
    Dialog* d = dialog();
    if (!d) return;
    PlayOnce(AudioClips::Slide);
    // A second request only changes the status text. Its canCancel, cancelCallback and
    // hideLoadingWheel are ignored, and those of the first request stay in force.
    if (d->showingLoadingScreen()) {
        d->UpdateLoadingScreenText(status);
        return;
    }
    d->ForceHideDialog();
    d->ShowLoading(status, canCancel, std::move(cancelCallback), hideLoadingWheel);
}

void DialogBox::HideLoadingScreen() {
    if (Dialog* d = dialog()) d->HideLoading();
}

// Splits at every single space, so two spaces in a row yield an empty word that counts towards the
// limit, and an empty message yields one empty word and comes back unchanged.
std::string DialogBox::BreakToastLines(const std::string& message) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = message.find(' ', start);
        words.push_back(
            message.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    if (words.size() < 15) return message;
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Index 7 is the eighth word: a message of 15 words becomes a line of 7 and a line of 8.
        // Each word is followed by a space, so both lines end in one.
        if (i == 7) out += '\n';
        out += words[i];
        out += ' ';
    }
    return out;
}

void DialogBox::ShowToastMessage(const std::string& message, float showDuration) {
    Dialog* d = dialog();
    if (!d) return;
    const std::string text = BreakToastLines(message);
    PlayOnce(AudioClips::Slide);
    d->ShowToast(text, showDuration);
}

void DialogBox::CloseDialogWithCancelCallback() {
    Dialog* d = dialog();
    // A kept dialog ignores this request; only the forced variant below leaves out the keepDialog
    // check.
    if (!d || d->keepDialog() || !d->showingDialogScreen()) return;
    d->CloseDialogWithCancelCallback(false);
}

void DialogBox::ForceCloseDialogWithCancelCallback() {
    Dialog* d = dialog();
    // Only a dialog on screen is answered: the stored callback of one already answered and
    // gone must not run again.
    if (!d || !d->showingDialogScreen()) return;
    d->CloseDialogWithCancelCallback(true);
}

}  // namespace varn
