/*
 * Each Step looks for the guest window, then a dialog, then the language button, and acts on the
 * first that is shown and due. The screen itself tells how far the launch has come; the object
 * keeps only the time of its last try at each stage and a count of actions. Step therefore has to
 * be called again and again, as the frame loop does.
 */
#include "apps/varn/FirstLaunchScript.h"

#include "engine/app/App.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/ui/InputField.h"
#include "src/ui/framework/Dialog.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"

namespace varn::app {

namespace {
constexpr double kRetrySeconds = 0.7;
constexpr const char* kEnglish = "Canvas/LoginScreen/SelectLangButtons/English";
constexpr const char* kNameInput = "Canvas/GuestLoginWindow/Panel/NameInput";
constexpr const char* kFirstAvatar = "Canvas/GuestLoginWindow/Panel/AvatarStrip/Content";
constexpr const char* kSubmit = "Canvas/GuestLoginWindow/Panel/SubmitButton";
}  // namespace

engine::Node* FirstLaunchScript::Shown(engine::App& app, const std::string& path) {
    engine::Node* node = app.scenes().FindInScenes(path);
    return node && node->activeInHierarchy() ? node : nullptr;
}

bool FirstLaunchScript::Due(engine::App& app, double& last) const {
    const double now = app.time().realtimeSinceStartup();
    // A negative time means never tried, so the first try goes ahead at once. After a try at 2.0 s
    // the next is refused until about 2.7 s.
    if (last >= 0 && now - last < kRetrySeconds) return false;
    last = now;
    return true;
}

void FirstLaunchScript::Step(engine::App& app) {
    engine::Input& input = app.input();
    if (engine::Node* field = Shown(app, kNameInput)) {
        // While the guest window is shown, the dialog and the language button are not looked at,
        // even between tries.
        if (!Due(app, _lastGuest)) return;
        auto* name = field->GetComponent<engine::InputField>();
        if (name && name->text().empty()) {
            // Typed text arrives with the next frame; the rest waits for the next try.
            input.TapNode(*field);
            input.TypeText(kGuestName);
            ++_actions;
            return;
        }
        if (engine::Node* strip = Shown(app, kFirstAvatar); strip && strip->childCount() > 0) {
            for (const auto& avatar : strip->children())
                if (avatar->activeInHierarchy()) {
                    input.TapNode(*avatar);
                    ++_actions;
                    break;
                }
        }
        if (engine::Node* submit = Shown(app, kSubmit)) {
            input.TapNode(*submit);
            ++_actions;
        }
        return;
    }
    {
        // The DialogBox calls take no App, so this one is made current for the block.
        engine::ScopedCurrentApp current(app);
        Dialog* dialog = DialogBox::showingDialog() ? DialogBox::dialog() : nullptr;
        // Due comes last because it restarts the pause when it answers true; asked earlier, it
        // would use up a try with no button to tap.
        if (dialog && dialog->yesButton().node().activeInHierarchy() && Due(app, _lastQuestion)) {
            input.TapNode(dialog->yesButton().node());
            ++_actions;
            return;
        }
    }
    if (engine::Node* english = Shown(app, kEnglish); english && Due(app, _lastLanguage)) {
        input.TapNode(*english);
        ++_actions;
    }
}

}  // namespace varn::app
