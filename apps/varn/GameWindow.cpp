#include "apps/varn/GameWindow.h"

#include <SDL.h>

#include <iostream>

#include "engine/app/FrameLoop.h"
#include "engine/audio/MixerAudio.h"
#include "engine/core/Log.h"
#include "engine/platform/DataDir.h"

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
    engine::render::RendererOptions renderOptions;
    renderOptions.width = options.width;
    renderOptions.height = options.height;
    renderOptions.offscreen = options.screenshot.has_value();
    renderOptions.font = options.font;
    renderOptions.boldFont = options.boldFont;
    auto renderer = engine::render::Renderer::Create(renderOptions);
    if (!renderer) return renderer.error();
    window->_renderer = std::move(renderer).value();

    if (renderOptions.offscreen) {
        std::error_code ec;
        auto where = engine::DataDir::Resolve(engine::AppOptions{}.productName, options.dataDir);
        if (where && !std::filesystem::exists(where.value(), ec))
            window->_firstLaunch = std::make_unique<FirstLaunchScript>();
    }
    engine::AppOptions appOptions;
    appOptions.dataDir = options.dataDir;
    window->_app = std::make_unique<engine::App>(appOptions);
    if (!renderOptions.offscreen) {
        std::string error;
        if (auto mixer = engine::MixerAudio::Open(&error))
            window->_app->SetAudio(std::move(mixer));
        else
            engine::Log::Warning("varn: no sound: " + error);
    }
    window->_events = std::make_unique<engine::render::WindowEvents>(*window->_app, *window->_renderer);
    engine::App& app = *window->_app;
    std::string next = options.scene;
    app.scenes().LoadScene(kBootScene, engine::LoadMode::Single, [&app, next](engine::Scene&) {
        if (!next.empty()) app.scenes().LoadScene(next);
    });
    return window;
}

int GameWindow::Run() {
    engine::FrameLoop loop({_app.get()});
    loop.Run(60, [this] {
        _events->Pump();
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
