/*
 * Turns a piece of operator-set JSON into a dialog that sends players to another app's store page.
 * A successful backend set-up leads through Init to ProcessJson, which copies the settings for the
 * current skin into the public fields and, when they ask for a redirect, opens the dialog. The
 * dialog's answer comes back to DownloadNow or DownloadLater. Whether a dialog counts as showing
 * is kept outside the component, in a slot of the current App, so the static accessors work
 * without an instance.
 */
#include "src/retention/GameRedirectSystem.h"

#include <nlohmann/json.hpp>

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/app/Input.h"
#include "src/backend/BackendManager.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/ui/framework/DialogBox.h"
#include "src/util/StorePage.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(GameRedirectSystem);

namespace {

struct RedirectState {
    bool showing = false;
};

std::string Loc(LKeys key) {
    return Game::GetLocTxt(key);
}

}  // namespace

bool GameRedirectSystem::showingRedirectDilaog() {
    return engine::App::Current().Slot<RedirectState>().showing;
}

void GameRedirectSystem::SetShowingRedirectDilaog(bool showing) {
    engine::App::Current().Slot<RedirectState>().showing = showing;
}

void GameRedirectSystem::OnEnable() {
    _setupComplete = BackendManager::onBackendSetupCompleteEvent().Subscribe([this](bool success) {
        if (success) Init();
    });
}

void GameRedirectSystem::OnDisable() {
    _setupComplete.Reset();
}

void GameRedirectSystem::Init() {
    BackendManager* backend = BackendManager::instance();
    if (backend && !backend->gameRedirectConfig().empty()) ProcessJson(backend->gameRedirectConfig());
}

void GameRedirectSystem::ProcessJson(const std::string& text) {
    const auto config = nlohmann::json::parse(text, nullptr, false);
    // A negative skin index becomes a huge number in this cast, so the size check below turns it
    // away as well.
    const auto skin = static_cast<std::size_t>(GameSkinData::gameSkin().currentSkinIndex());
    // The parse is told not to throw. Malformed text gives a discarded value, which is no array,
    // and so ends in the same warning as a missing element.
    if (!config.is_array() || skin >= config.size() || !config[skin].is_object()) {
        engine::Log::Warning("redirect: the title's configuration has no element for skin " +
                             std::to_string(skin));
        return;
    }
    const auto android = config[skin].find("android");
    if (android == config[skin].end() || !android->is_object()) {
        engine::Log::Warning("redirect: the skin's element has no \"android\" object");
        return;
    }
    // Strict on type: a missing entry, 1 or "true" in quotes all read as false, and only a JSON
    // true switches a flag on.
    auto flag = [&](const char* name) {
        auto it = android->find(name);
        return it != android->end() && it->is_boolean() && it->get<bool>();
    };
    suspended = flag("suspended");
    forceupdate = flag("forceupdate");
    auto target = android->find("targetapp");
    targetAppID =
        target != android->end() && target->is_string() ? target->get<std::string>() : std::string();
    if (!suspended || targetAppID.empty()) return;
    if (!StorePage::IsPackageId(targetAppID)) {
        engine::Log::Warning("redirect: the target '" + targetAppID + "' is not a package id; no redirect");
        return;
    }
    SetShowingRedirectDilaog(true);
    // The dialog can outlive this component, so its callbacks hold a checked handle instead of a
    // bare `this`.
    engine::Handle<GameRedirectSystem> self(this);
    if (forceupdate) {
        // Kept open: every press opens the store and the notice stays.
        DialogBox::Show(
            Loc(LKeys::UPDATEGAMETITLE), Loc(LKeys::DOWNLOADMESSAGE), Loc(LKeys::DOWNLOAD),
            [self](bool, bool) {
                if (self) self->DownloadNow();
            },
            false, false, 0.0f, true);
        return;
    }
    DialogBox::Show(Loc(LKeys::UPDATEGAMETITLE), Loc(LKeys::DOWNLOADMESSAGE), Loc(LKeys::DOWNLOAD),
                    Loc(LKeys::LATER), [self](bool yes, bool cancel) {
                        if (!self) return;
                        // A cancel is treated like "Later": both end in DownloadLater, which just
                        // clears the showing flag.
                        if (yes && !cancel)
                            self->DownloadNow();
                        else
                            self->DownloadLater();
                    });
}

void GameRedirectSystem::DownloadNow() {
    SetShowingRedirectDilaog(false);
    (void)StorePage::Open(*app(), targetAppID);
}

void GameRedirectSystem::DownloadLater() {
    SetShowingRedirectDilaog(false);
}

// On a back-key release the showing flag is cleared 0.01 s later, so code that handles the same
// release still reads it as set. Cancelling first leaves one pending call when releases follow
// quickly. This touches the flag alone and closes no dialog.
void GameRedirectSystem::LateUpdate() {
    if (forceupdate || !app()->input().GetBackKeyUp()) return;
    CancelInvoke("BackKeyDown");
    InvokeDelayed("BackKeyDown", 0.01, [] {
        if (showingRedirectDilaog()) SetShowingRedirectDilaog(false);
    });
}

}  // namespace varn
