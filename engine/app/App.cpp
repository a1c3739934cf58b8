/*
 * Ties the engine's services together, runs them in a fixed order each frame and frees destroyed
 * objects at a point where no pass is using them. RunFrame turns clock readings into a frame
 * delta, then goes through scenes, input, updates, scheduler, tweens and late updates. Destroyed
 * objects are queued as handles and freed at the end of the frame or at shutdown. Code that can
 * call into game objects runs with this App set as the current one, and the previous one is
 * restored afterwards.
 */
#include "engine/app/App.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "base/RealClock.h"
#include "engine/audio/SilentAudio.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/platform/DataDir.h"
#include "engine/platform/DeviceServices.h"
#include "engine/platform/Localization.h"
#include "engine/platform/Resources.h"
#include "engine/platform/SettingsStore.h"

namespace engine {

namespace {

// The first match wins: the explicit directory, a non-empty environment variable, the installed
// directory if it exists, then the source tree. For an executable /opt/game/bin/run the installed
// one is /opt/game/share/varn/assets.
std::filesystem::path FindAssetsDir(const std::filesystem::path& explicitDir) {
    if (!explicitDir.empty()) return explicitDir;
    if (const char* env = std::getenv("VARN_ASSETS_DIR"); env && *env) return env;
    // The error_code overloads report failure without throwing, so an unreadable link or absent
    // directory just leads to the next choice.
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto installed = exe.parent_path() / ".." / "share" / "varn" / "assets";
        if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal();
    }
    return std::filesystem::path(VARN_SOURCE_DIR) / "assets";
}

std::filesystem::path OpenDataDir(const AppOptions& options) {
    auto dir = DataDir::Open(options.productName, options.dataDir);
    if (!dir) throw std::runtime_error("cannot use the data directory: " + dir.error().message);
    return dir.value().path();
}

}  // namespace

// The initialisers read _options because options has been moved from. This needs _options to be
// declared ahead of the members that use it.
App::App(AppOptions options)
    : Host(*this),
      _options(std::move(options)),
      _dataDir(OpenDataDir(_options)),
      _assetsDir(FindAssetsDir(_options.assetsDir)),
      _clock(_options.clock ? _options.clock : std::make_shared<varn::RealClock>()),
      _screenSize(_options.screenSize),
      _scheduler(_time),
      _tweens(_time),
      _input(*this),
      _scenes(*this, _assetsDir / "layouts") {
    ScopedCurrentApp current(*this);
    // Both times start equal, so realtime counts from construction and the first frame's delta
    // covers the time since then.
    _startTime = _lastClock = _clock->Now();
    _settings = std::make_unique<SettingsStore>(_dataDir / SettingsStore::kFileName);
    // Unreadable settings are logged and startup goes on, unlike a failed data directory, which
    // throws.
    if (auto loaded = _settings->Load(); !loaded) Log::Error("settings: " + loaded.error().message);
    _resources = std::make_unique<Resources>(_assetsDir);
    _device = std::make_unique<DeviceServices>(_dataDir, _options.productName, _options.packageIdentifier,
                                               _options.appVersion);
    // On a simulated clock the device's date moves with that clock, from the machine's date at
    // creation, so that waits on the wall clock stay deterministic.
    if (_options.clock) {
        // If the simulated clock read 100 at creation and reads 160 now, the device's date is
        // origin plus 60 seconds. The lambda holds its own share of the clock.
        const auto origin = std::chrono::system_clock::now();
        _device->SetWallClock([clock = _clock, origin, start = _startTime] {
            return origin + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                std::chrono::duration<double>(clock->Now() - start));
        });
    }
    // Built after the resources and settings because it takes both by reference.
    _localization = std::make_unique<Localization>(*_resources, *_settings);
    _audio = std::make_unique<SilentAudio>(&_time);
    if (auto loaded = _localization->Load(); !loaded) Log::Warning("localization: " + loaded.error().message);
}

App::~App() {
    ScopedCurrentApp current(*this);
    _shuttingDown = true;
    // Scenes go first, while the scheduler and tweens are still usable: FreeDestroyed calls both
    // to drop work whose owners have died. What is left in them is cleared after that.
    _scenes.UnloadAll();
    FreeDestroyed();
    _scheduler.Clear();
    _tweens.Clear();
    FreeSlots();
}

void App::SetAudio(std::unique_ptr<Audio> audio) {
    assert(audio && "App::SetAudio: pass a player (SilentAudio plays nothing)");
    _audio = std::move(audio);
}

App& App::Current() {
    Host* current = Host::CurrentOrNull();
    if (!current) {
        // A programmer error that must not turn into a wild pointer in release builds.
        Log::Error("App::Current(): no App is running a frame here; use ScopedCurrentApp");
        std::abort();
    }
    return current->app();
}

App* App::CurrentOrNull() {
    Host* current = Host::CurrentOrNull();
    return current ? &current->app() : nullptr;
}

ScopedCurrentApp::ScopedCurrentApp(App& app) : _previous(Host::SwapCurrent(&app)) {}
ScopedCurrentApp::~ScopedCurrentApp() {
    Host::SwapCurrent(_previous);
}

void App::RunFrame() {
    assert(!_inFrame && "App::RunFrame called from inside a frame of the same App");
    // The destructor clears the flag on every way out, including the early return and an exception
    // from a callback.
    struct InFrame {
        bool& flag;
        explicit InFrame(bool& f) : flag(f) { flag = true; }
        ~InFrame() { flag = false; }
    } inFrame(_inFrame);
    ScopedCurrentApp current(*this);
    const double now = _clock->Now();
    // In the background no callbacks or updates run; only realtime moves on. _lastClock is left
    // alone on purpose for the first frame back.
    if (_inBackground && !_options.runInBackground) {
        // The gap is measured by the first frame back (and capped there).
        _time.SetRealtime(now - _startTime);
        return;
    }
    // A clock that steps backwards gives a delta of 0, not a negative one.
    double delta = std::max(0.0, now - _lastClock);
    _lastClock = now;
    if (_options.fixedDeltaTime) delta = *_options.fixedDeltaTime;
    if (_resumeFrame) {
        // After 60 seconds away with a maximum of 0.25, this frame advances by 0.25. Ordinary
        // frames are not capped here.
        delta = std::min(delta, _options.maximumDeltaTime);
        _resumeFrame = false;
    }
    _time.BeginFrame(delta, now - _startTime);

    // The order is part of the behaviour: input is processed before Update reads it, tweens
    // started by Update or the scheduler get their first update in the same frame, and LateUpdate
    // sees the tweened values.
    _scenes.ProcessPending();
    _device->Service();
    _input.ProcessQueue();
    onServiceUpdate.Raise();
    _dispatch.RunStartAndUpdate();
    _scheduler.Run();
    _tweens.Update();
    _dispatch.RunLateUpdate();
    FreeDestroyed();
}

void App::SetInBackground(bool inBackground) {
    // Repeated notifications of the same state are ignored, so pause handlers hear of changes
    // only.
    if (_inBackground == inBackground) return;
    ScopedCurrentApp current(*this);
    _inBackground = inBackground;
    if (!inBackground) _resumeFrame = true;
    _dispatch.BroadcastPause(inBackground);
    onApplicationPause.Raise(inBackground);
}

void App::Quit() {
    if (_quitRequested) return;
    ScopedCurrentApp current(*this);
    // Set before the broadcast, so a handler that calls Quit again returns at once.
    _quitRequested = true;
    _dispatch.BroadcastQuit();
    onApplicationQuit.Raise();
}

void App::QueueDestroy(Object& object) {
    // A handle is stored because the object may be freed with its parent before its turn comes.
    _destroyQueue.emplace_back(&object);
}

void App::AfterObjectsFreed() {
    _scheduler.DropDeadOwners();
    _tweens.DropDeadOwners();
}

void App::FreeDestroyed() {
    // OnDestroy may destroy more; keep going until nothing is left.
    while (!_destroyQueue.empty()) {
        // Taking the batch out lets OnDestroy queue more objects without disturbing the loop
        // below; they form the next batch.
        auto queue = std::move(_destroyQueue);
        _destroyQueue.clear();
        for (auto& handle : queue) {
            Object* object = handle.get();
            if (!object) continue;  // freed with a parent already
            _dispatch.DeliverDestroy(*object);
            // The destroy callbacks may have freed the object themselves, so the raw pointer must
            // be checked again before use.
            if (!handle.get()) continue;
            if (auto* node = dynamic_cast<Node*>(object)) {
                if (Node* parent = node->parent()) {
                    // TakeChild hands over ownership and reset ends it, which takes the node's
                    // subtree too. Queued handles to its descendants are then skipped above.
                    parent->TakeChild(*node).reset();
                } else if (node->scene() && &node->scene()->root() == node) {
                    // A scene root goes with its scene.
                    _scenes.UnloadScene(node->scene()->name());
                }
            } else if (auto* component = dynamic_cast<Component*>(object)) {
                Node& owner = component->node();
                auto& list = owner._components;
                // The node owns its components, so erasing the matching entry is what frees this
                // one.
                auto it = std::find_if(list.begin(), list.end(),
                                       [&](const auto& c) { return c.get() == component; });
                if (it != list.end()) list.erase(it);
            }
        }
        // Runs once per batch, before the next one starts, so tasks and tweens of freed owners do
        // not linger.
        AfterObjectsFreed();
    }
}

}  // namespace engine
