// App: one device. Everything that a phone would hold once per process lives here, so that a
// test can run several devices in one process on one simulated clock: the clock and frame
// times, the scheduler, the scenes, the tweens, the input, the settings store, the resources,
// the device services, the localization table, and typed slots for the game's singletons.
//
// RunFrame() makes the App current (App::Current(), for the game's static facades), reads the
// clock and runs one frame in this order:
//   scene loads and unloads requested earlier -> device services -> input queue ->
//   onServiceUpdate (network clients dispatch their callbacks here) -> Start and Update ->
//   scheduler (delayed calls, routines) -> tweens -> LateUpdate -> objects destroyed this
//   frame are freed.
// In the background (SetInBackground(true)) no frames run unless runInBackground is set, and
// the first frame back is limited to maximumDeltaTime, as on a phone.
//
// Audio: the App owns one player (audio()), silent unless the window installs a real one with
// SetAudio() before the first scene loads.
//
// Slots (engine/core/Host.h): Slot<T>() creates a T on first use and keeps it for the App's
// life; slots are freed in reverse order of creation, after the scenes. Not thread-safe: one
// thread drives an App.
//
// The App is the Host of its node trees: the engine's lower layers see it only as that.
#pragma once

#include <atomic>
#include <cassert>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "engine/anim/TweenRunner.h"
#include "engine/app/Input.h"
#include "engine/core/BehaviourDispatch.h"
#include "engine/core/Event.h"
#include "engine/core/Host.h"
#include "engine/core/Scheduler.h"
#include "engine/core/Time.h"
#include "engine/core/Vector.h"
#include "engine/scene/SceneManager.h"

namespace engine {

class Audio;
class DeviceServices;
class Localization;
class Resources;
class SettingsStore;

struct AppOptions {
    std::string productName = "Varn";
    std::string packageIdentifier = "org.varn.game";
    std::string appVersion = "0.1.0";
    // Empty: the default user data directory of the product (created if missing).
    std::filesystem::path dataDir;
    // Empty: $VARN_ASSETS_DIR, else <exe dir>/../share/varn/assets, else the source tree's.
    std::filesystem::path assetsDir;
    // Null: a RealClock.
    std::shared_ptr<varn::Clock> clock;
    // Set: every frame lasts exactly this long in game time, whatever the clock says.
    std::optional<double> fixedDeltaTime;
    Vector2 screenSize{540, 960};
    bool runInBackground = false;
    double maximumDeltaTime = 1.0 / 3.0;
};

class App final : public Host {
  public:
    explicit App(AppOptions options = {});
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // The App whose frame (or callback) is running; asserts that there is one.
    static App& Current();
    static App* CurrentOrNull();

    void RunFrame();

    const AppOptions& options() const { return _options; }
    const std::filesystem::path& dataDir() const { return _dataDir; }
    const std::filesystem::path& assetsDir() const { return _assetsDir; }

    varn::Clock& clock() const { return *_clock; }
    const std::shared_ptr<varn::Clock>& sharedClock() const { return _clock; }
    Time& time() { return _time; }
    const Time& time() const override { return _time; }
    Scheduler& scheduler() override { return _scheduler; }
    SceneManager& scenes() { return _scenes; }
    const SceneManager& scenes() const { return _scenes; }
    TweenRunner& tweens() { return _tweens; }
    Input& input() { return _input; }
    BehaviourDispatch& dispatch() override { return _dispatch; }
    SettingsStore& settings() { return *_settings; }
    Resources& resources() { return *_resources; }
    DeviceServices& device() { return *_device; }
    Localization& localization() { return *_localization; }
    Audio& audio() { return *_audio; }
    // Replaces the player; sources made by the old one keep working on it until they go.
    void SetAudio(std::unique_ptr<Audio> audio);

    Vector2 screenSize() const override { return _screenSize; }
    void SetScreenSize(Vector2 size) { _screenSize = size; }

    // --- application lifecycle
    void SetInBackground(bool inBackground);
    bool inBackground() const { return _inBackground; }
    // The window has the keyboard focus (true where there is no window). Losing it does not
    // stop the frames; it only tells whether the player is looking at this window.
    void SetFocused(bool focused) { _focused = focused; }
    bool focused() const { return _focused; }
    // Asks the window to come forward (restored and raised). Safe from any thread: the window's
    // loop takes the request, also while the App is in the background and runs no frames.
    void RequestRaise() { _raiseRequested.store(true); }
    bool TakeRaiseRequest() { return _raiseRequested.exchange(false); }
    void Quit();
    bool quitRequested() const { return _quitRequested; }
    Event<bool> onApplicationPause;
    Event<> onApplicationQuit;
    // Raised every frame after the input queue, before behaviours update.
    Event<> onServiceUpdate;

    // Used by Object::Destroy and the scene manager.
    void QueueDestroy(Object& object) override;
    void AfterObjectsFreed() override;
    std::size_t pendingDestroyCount() const { return _destroyQueue.size(); }

  private:
    void FreeDestroyed();

    AppOptions _options;
    std::filesystem::path _dataDir;
    std::filesystem::path _assetsDir;
    std::shared_ptr<varn::Clock> _clock;
    Time _time;
    double _startTime = 0;
    double _lastClock = 0;
    bool _resumeFrame = false;
    Vector2 _screenSize;

    std::unique_ptr<SettingsStore> _settings;
    std::unique_ptr<Resources> _resources;
    std::unique_ptr<DeviceServices> _device;
    std::unique_ptr<Localization> _localization;
    // Declared before the scenes so that it outlives every source the scenes hold.
    std::unique_ptr<Audio> _audio;

    BehaviourDispatch _dispatch;
    Scheduler _scheduler;
    TweenRunner _tweens;
    Input _input;
    SceneManager _scenes;

    std::vector<Handle<Object>> _destroyQueue;

    bool _inBackground = false;
    bool _focused = true;
    std::atomic<bool> _raiseRequested{false};
    bool _quitRequested = false;
    bool _shuttingDown = false;
    bool _inFrame = false;
};

// Makes an App current for a scope (tests, service callbacks); scopes nest.
class ScopedCurrentApp {
  public:
    explicit ScopedCurrentApp(App& app);
    ~ScopedCurrentApp();
    ScopedCurrentApp(const ScopedCurrentApp&) = delete;
    ScopedCurrentApp& operator=(const ScopedCurrentApp&) = delete;

  private:
    Host* _previous;
};

}  // namespace engine
