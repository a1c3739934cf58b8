#include "apps/varn/GameWindow.h"

#include <SDL.h>

#include <iostream>

#include "engine/app/FrameLoop.h"
#include "engine/audio/MixerAudio.h"
#include "engine/core/Log.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/DeviceServices.h"
#include "engine/platform/SettingsStore.h"
#include "engine/render/SdlClipboard.h"
#include "engine/render/WindowPlacement.h"
#include "src/net/services/PushNotificationManager.h"
#include "src/util/FileLock.h"

namespace varn::app {

GameWindow::GameWindow(const VarnOptions& options) : _options(options) {}

GameWindow::~GameWindow() {
    // The scenes go before the window whose textures and events they may still hold.
    _events.reset();
    _app.reset();
    _renderer.reset();
}

Result<std::unique_ptr<GameWindow>> GameWindow::Open(const VarnOptions& options) {
    std::unique_ptr<GameWindow> window(new GameWindow(options));
    const bool offscreen = options.screenshot.has_value();
    if (offscreen) {
        std::error_code ec;
        auto where = engine::DataDir::Resolve(engine::AppOptions{}.productName, options.dataDir);
        if (where && !std::filesystem::exists(where.value(), ec))
            window->_firstLaunch = std::make_unique<FirstLaunchScript>();
    }
    engine::AppOptions appOptions;
    appOptions.dataDir = options.dataDir;
    window->_app = std::make_unique<engine::App>(appOptions);
    engine::SettingsStore& settings = window->_app->settings();

    engine::render::RendererOptions renderOptions;
    renderOptions.width = options.width;
    renderOptions.height = options.height;
    renderOptions.offscreen = offscreen;
    renderOptions.font = options.font;
    renderOptions.boldFont = options.boldFont;
    // A window the player sees fits the display and opens where it was left; a screenshot, or
    // a window of a size asked for, is exactly that size.
    window->_placed = !offscreen && !options.sizeGiven;
    if (window->_placed) {
        renderOptions.fitDisplay = true;
        renderOptions.stored = engine::render::StoredWindowBox(settings);
        renderOptions.fullScreen = options.fullScreen || engine::render::StoredFullScreen(settings);
    } else {
        renderOptions.fullScreen = options.fullScreen && !offscreen;
    }
    auto renderer = engine::render::Renderer::Create(renderOptions);
    if (!renderer) return renderer.error();
    window->_renderer = std::move(renderer).value();
    window->_fullScreen = window->_renderer->fullScreen();

    // Copy and Share reach the desktop's clipboard.
    window->_app->device().SetClipboardBackend(std::make_unique<engine::render::SdlClipboard>());
    if (!offscreen) {
        std::string error;
        if (auto mixer = engine::MixerAudio::Open(&error))
            window->_app->SetAudio(std::move(mixer));
        else
            engine::Log::Warning("varn: no sound: " + error);
    }
    window->_events = std::make_unique<engine::render::WindowEvents>(*window->_app, *window->_renderer);
    if (!offscreen) {
        // Held while the window is open: the desktop agent leaves the push link to the game.
        auto lock = FileLock::Take(window->_app->dataDir() / FileLock::kGameLockName);
        if (lock)
            window->_runLock = std::move(lock).value();
        else
            engine::Log::Warning("varn: " + lock.error().message);
    }
    engine::App& app = *window->_app;
    std::string next = options.scene;
    app.scenes().LoadScene(kBootScene, engine::LoadMode::Single, [&app, next](engine::Scene&) {
        if (!next.empty()) app.scenes().LoadScene(next);
    });
    return window;
}

void GameWindow::NotePlacement() {
    if (!_placed) return;
    engine::SettingsStore& settings = _app->settings();
    if (const bool full = _renderer->fullScreen(); full != _fullScreen) {
        _fullScreen = full;
        engine::render::StoreFullScreen(settings, full);
        _placementChanged = true;
    }
    if (auto box = _renderer->windowedBox(); box && box != _box) {
        _box = box;
        engine::render::StoreWindowBox(settings, *box);
        _placementChanged = true;
    }
}

void GameWindow::SavePlacement() {
    NotePlacement();
    if (!_placementChanged) return;
    // Written again: the first launch's wipe of the settings may have come after they were noted.
    engine::SettingsStore& settings = _app->settings();
    engine::render::StoreFullScreen(settings, _fullScreen);
    if (_box) engine::render::StoreWindowBox(settings, *_box);
    if (auto saved = _app->settings().Save(); !saved)
        engine::Log::Warning("varn: the window's place could not be kept: " + saved.error().message);
    _placementChanged = false;
}

int GameWindow::Run() {
    engine::FrameLoop loop({_app.get()});
    loop.Run(60, [this] {
        _events->Pump();
        NotePlacement();
        // A desktop notification's Join: the window comes forward, which ends the background.
        if (_app->TakeRaiseRequest() && _renderer->window()) {
            SDL_RestoreWindow(_renderer->window());
            SDL_RaiseWindow(_renderer->window());
        }
        // A minimised window shows nothing; its frames wait too.
        if (_app->inBackground() || _app->quitRequested()) return;
        _renderer->Draw(*_app);
        _renderer->Present();
    });
    SavePlacement();
    // Invitations while the game is closed: the desktop agent, when the player asked for it.
    if (auto* push = PushNotificationManager::instance(*_app)) {
        engine::ScopedCurrentApp current(*_app);  // the skin and the texts are the App's
        push->StartAgentIfWanted();
    }
    return 0;
}

int GameWindow::Screenshot() {
    int code = 0;
    engine::FrameLoop loop({_app.get()});
    loop.Run(60, [&] {
        _events->Pump();
        if (_firstLaunch) _firstLaunch->Step(*_app);
        if (_app->quitRequested() || _app->time().realtimeSinceStartup() < _options.after) return;
        _renderer->Draw(*_app);
        if (auto saved = _renderer->SavePNG(*_options.screenshot); !saved) {
            std::cerr << "varn: " << saved.error().message << "\n";
            code = 1;
        }
        _app->Quit();
    });
    return code;
}

}  // namespace varn::app
