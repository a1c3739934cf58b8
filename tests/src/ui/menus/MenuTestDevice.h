// MenuTestDevice: one device started as the game starts (the boot scene, then the menu scene)
// on a simulated clock, its backend requests going to a real backend core over the in-process
// transport, with helpers that look at and tap what a player would. The assets are the
// repository's, seen through a folder of links, so a test can make the build an offline one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/app/Input.h"
#include "engine/platform/DeviceServices.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScrollView.h"
#include "src/player/Game.h"
#include "src/player/PlayerPreference.h"
#include "src/player/PlayerProfile.h"
#include "src/ui/framework/Dialog.h"
#include "src/ui/framework/DialogBox.h"
#include "src/ui/framework/UIButton.h"
#include "src/ui/menus/IntroScreenUIController.h"
#include "tests/src/backend/BackendTestSupport.h"

namespace varn::testing {

// The repository's assets as a folder of links (folders real), so one file can be replaced.
struct LinkedAssets {
    TempFolder folder;
    std::filesystem::path assets = folder.path() / "assets";
    std::filesystem::path data = folder.path() / "data";
    LinkedAssets() {
        const std::filesystem::path source = std::filesystem::path(VARN_SOURCE_DIR) / "assets";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
            const auto target = assets / std::filesystem::relative(entry.path(), source);
            if (entry.is_directory())
                std::filesystem::create_directories(target);
            else
                std::filesystem::create_symlink(entry.path(), target);
        }
    }
};

struct MenuDeviceOptions {
    std::filesystem::path dataDir;  // empty: a new install
    bool offlineBuild = false;
    bool network = true;
    // Runs on the device before the boot scene, to set stored preferences of earlier runs.
    std::function<void()> beforeBoot;
    // Runs before the boot scene too, without touching the preferences: the App's slots.
    std::function<void(engine::App&)> configure;
};

class MenuTestDevice {
  public:
    MenuTestDevice(BackendCore* core, MenuDeviceOptions options = {})
        : _files(), _dataDir(options.dataDir.empty() ? _files.data : options.dataDir) {
        if (options.offlineBuild) MakeOfflineBuild();
        engine::AppOptions appOptions;
        appOptions.dataDir = _dataDir;
        appOptions.assetsDir = _files.assets;
        appOptions.clock = clock;
        app = std::make_unique<engine::App>(appOptions);
        engine::ScopedCurrentApp current(*app);
        app->device().SetBrowserLaunchEnabled(false);
        SetNetwork(options.network);
        if (core)
            BackendManager::UseTransport(*app,
                                         std::make_unique<RecordingTransport>(*core->service, requests));
        if (options.beforeBoot) {
            PlayerPreference::SetupGamePreferenceOnFirstLaunch();
            options.beforeBoot();
        }
        if (options.configure) options.configure(*app);
        app->scenes().LoadScene("BootScene");
        Step();
    }

    void SetNetwork(bool online) {
        app->device().SetReachabilityOverride(online
                                                  ? engine::NetworkReachability::ReachableViaLocalAreaNetwork
                                                  : engine::NetworkReachability::NotReachable);
    }

    void Step(double dt = 1.0 / 60) {
        clock->Advance(dt);
        app->RunFrame();
    }
    void Run(double seconds) {
        const int frames = static_cast<int>(seconds * 60 + 0.5);
        for (int i = 0; i < frames; ++i) Step();
    }
    bool RunUntil(const std::function<bool()>& condition, double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60) {
            if (condition()) return true;
            Step();
        }
        return condition();
    }

    engine::Node* Find(const std::string& path) const { return app->scenes().FindInScenes(path); }
    bool Shown(const std::string& path) const {
        engine::Node* node = Find(path);
        return node && node->activeInHierarchy();
    }
    std::string Text(const std::string& path) const {
        engine::Node* node = Find(path);
        auto* label = node ? node->GetComponent<engine::Label>() : nullptr;
        return label ? label->text() : "<no label at " + path + ">";
    }
    // Taps the node as a finger would and lets the button's click arrive.
    bool Tap(const std::string& path) {
        engine::Node* node = Find(path);
        if (!node) {
            ADD_FAILURE() << "no node " << path;
            return false;
        }
        return Tap(*node);
    }
    bool Tap(engine::Node& node) {
        engine::ScopedCurrentApp current(*app);
        engine::Node* hit = app->input().TapNode(node);
        Run(0.2);
        return hit != nullptr;
    }
    void Type(const std::string& path, const std::string& text) {
        engine::Node* node = Find(path);
        ASSERT_NE(node, nullptr) << path;
        node->GetComponent<engine::InputField>()->SetText(text);
    }
    void Back() {
        app->input().BackKey();
        Step();
    }

    IntroScreenUIController* menu() const {
        engine::Node* canvas = Find("Canvas");
        return canvas ? canvas->GetComponent<IntroScreenUIController>() : nullptr;
    }
    // Runs code with this device current (the game's static facades reach it).
    template <typename F>
    auto With(F&& f) {
        engine::ScopedCurrentApp current(*app);
        return f();
    }
    UIScreens screen() {
        return With([] { return Game::uiScreen(); });
    }
    bool WindowOpen(UIWindows window) {
        IntroScreenUIController* controller = menu();
        UIWindow* w = controller ? controller->GetWindow(window) : nullptr;
        return w && w->IsActive();
    }

    // The dialog on screen: its title and body, empty when none shows.
    bool dialogShown() {
        return With([] { return DialogBox::showingDialog(); });
    }
    std::string dialogBody() {
        return With([] {
            Dialog* d = DialogBox::dialog();
            return d && DialogBox::showingDialog() ? d->body().text() : std::string();
        });
    }
    std::string dialogTitle() {
        return With([] {
            Dialog* d = DialogBox::dialog();
            return d && DialogBox::showingDialog() ? d->title().text() : std::string();
        });
    }
    void AnswerDialog(bool yes) {
        Dialog* d = With([] { return DialogBox::dialog(); });
        ASSERT_NE(d, nullptr);
        Run(0.6);  // the dialog's buttons grow in
        engine::Node& button = d->okButton().node().activeInHierarchy()
                                   ? d->okButton().node()
                                   : (yes ? d->yesButton().node() : d->noButton().node());
        Tap(button);
        Run(1.0);
    }
    std::string Loc(LKeys key) {
        return With([key] { return Game::GetLocTxt(key); });
    }

    // From the splash to the main menu of a first launch, as a player does it.
    void FirstLaunchToMainMenu(const std::string& name) {
        ASSERT_TRUE(RunUntil([&] { return Shown("Canvas/LoginScreen/SelectLangButtons/English"); }, 10));
        Run(0.6);  // the buttons grow in
        Tap("Canvas/LoginScreen/SelectLangButtons/English");
        ASSERT_TRUE(RunUntil([&] { return WindowOpen(UIWindows::GuestLoginWindow); }, 6));
        Run(1.5);
        Tap("Canvas/GuestLoginWindow/Panel/AvatarStrip/Content/Avatar2");
        Type("Canvas/GuestLoginWindow/Panel/NameInput", name);
        Tap("Canvas/GuestLoginWindow/Panel/SubmitButton");
        ASSERT_TRUE(RunUntil([&] { return screen() == UIScreens::MainMenuScreen; }, 10)) << dialogBody();
        Run(1.0);
    }

    std::shared_ptr<varn::SimulatedClock> clock = std::make_shared<varn::SimulatedClock>();
    std::shared_ptr<RequestLog> requests = std::make_shared<RequestLog>();

  private:
    void MakeOfflineBuild() {
        const auto file = _files.assets / "config" / "skin0.json";
        json config;
        {
            std::ifstream in(file);
            in >> config;
        }
        config["gameMode"] = "Offline";
        std::filesystem::remove(file);
        std::ofstream(file) << config.dump(1);
    }

    LinkedAssets _files;
    std::filesystem::path _dataDir;

  public:
    std::unique_ptr<engine::App> app;
};

}  // namespace varn::testing
