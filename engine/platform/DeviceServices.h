// DeviceServices: what the game asks of the device besides drawing and sound: network
// reachability, the unique device identifier, the clipboard, opening a web address, the share
// sheet, keeping the screen awake, the app's identity and the microphone permission.
//
// Desktop forms: reachability comes from the network interfaces (getifaddrs); the device
// identifier is a random 128-bit value kept in `<dataDir>/device-id` (mode 0600) and is a
// secret, never logged; OpenURL launches `xdg-open` (argument vector, no shell) for http,
// https and mailto addresses only, and VARN_NO_BROWSER=1 or SetBrowserLaunchEnabled(false)
// turns launching off (the address is still recorded); the share sheet copies the text to the
// clipboard; the microphone permission is answered by a setting (granted by default) on the
// next Service() call, asynchronously like a phone's prompt, and is not remembered across
// runs. Service() must be called once per frame. Main thread only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "engine/core/Event.h"
#include "engine/platform/ClipboardBackend.h"

namespace engine {

enum class NetworkReachability { NotReachable, ReachableViaCarrierDataNetwork, ReachableViaLocalAreaNetwork };
enum class MicrophonePermission { NotDetermined, Granted, Denied };
enum class ShareAction { CopiedToClipboard };

// One address of one network interface, as far as reachability cares.
struct InterfaceAddress {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool hasUsableAddress = false;  // an IPv4 or IPv6 address that is not link-local
};

class DeviceServices {
  public:
    static constexpr const char* kDeviceIdFileName = "device-id";

    DeviceServices(std::filesystem::path dataDir, std::string productName, std::string packageIdentifier,
                   std::string appVersion);
    ~DeviceServices();
    DeviceServices(const DeviceServices&) = delete;
    DeviceServices& operator=(const DeviceServices&) = delete;

    // Once per frame: answers pending permission requests and reaps finished launches.
    void Service();

    // --- network
    NetworkReachability internetReachability() const;
    void SetReachabilityOverride(std::optional<NetworkReachability> forced) {
        _reachabilityOverride = forced;
    }
    // The host of the game's services (the skin's serviceHost; 127.0.0.1, the local daemon,
    // until told otherwise). What online play needs is a way to that host: for a loopback host
    // the loopback interface is enough.
    void SetServiceHost(std::string host) { _serviceHost = std::move(host); }
    const std::string& serviceHost() const { return _serviceHost; }
    // 127.0.0.0/8, ::1 and "localhost" (an empty host means 127.0.0.1).
    static bool IsLoopbackHost(std::string_view host);
    // The interfaces' answer: a running non-loopback interface with a usable address; mobile
    // modem interfaces (wwan*, ppp*, rmnet*) count as carrier data, any other as local network,
    // which wins when both are present. When the service host is on loopback, a running
    // loopback interface counts as local network too.
    static NetworkReachability Classify(const std::vector<InterfaceAddress>& addresses,
                                        bool serviceHostIsLoopback = false);
    static std::vector<InterfaceAddress> ListInterfaceAddresses();

    // --- identity
    // Made on the first call of the first run, the same afterwards. A damaged file is set aside
    // (`device-id.damaged-<UTC timestamp>`) and a new identifier is made.
    varn::Result<std::string> deviceUniqueIdentifier();
    const std::string& productName() const { return _productName; }
    const std::string& packageIdentifier() const { return _packageIdentifier; }
    const std::string& appVersion() const { return _appVersion; }

    // --- clipboard
    std::string clipboard() const;
    void SetClipboard(const std::string& text);
    // nullptr returns to the in-memory clipboard.
    void SetClipboardBackend(std::unique_ptr<ClipboardBackend> backend);

    // --- addresses and sharing
    // Refuses anything but http://host..., https://host... and mailto:... (no spaces or
    // control characters); records the address; launches the opener unless launching is off.
    varn::Status OpenURL(std::string_view url);
    const std::string& lastOpenedURL() const { return _lastOpenedURL; }
    void SetBrowserLaunchEnabled(bool enabled) { _browserLaunchEnabled = enabled; }
    bool browserLaunchEnabled() const { return _browserLaunchEnabled; }
    // The program that opens addresses, found on PATH unless it contains a '/'.
    void SetUrlOpener(std::string program) { _urlOpener = std::move(program); }

    ShareAction Share(const std::string& text, const std::string& subject);
    const std::string& lastSharedText() const { return _lastSharedText; }
    const std::string& lastSharedSubject() const { return _lastSharedSubject; }

    // --- the device's date and time
    // The wall clock a player can set, which nothing that matters may trust. The machine's
    // unless an App on a simulated clock (or a test) set another source.
    using WallTime = std::chrono::system_clock::time_point;
    WallTime wallClockNow() const { return _wallClock ? _wallClock() : std::chrono::system_clock::now(); }
    void SetWallClock(std::function<WallTime()> clock) { _wallClock = std::move(clock); }

    // --- screen
    bool keepScreenAwake() const { return _keepScreenAwake; }
    void SetKeepScreenAwake(bool keepAwake);
    // Raised with the new flag when it changes; the renderer follows it.
    Event<bool> onKeepScreenAwakeChanged;

    // --- microphone
    MicrophonePermission microphonePermission() const { return _microphonePermission; }
    // The callback runs on a later Service() call with the resulting state; once decided, the
    // state stays and later requests are answered with it.
    void RequestMicrophonePermission(std::function<void(MicrophonePermission)> callback);
    // What the "player" answers to the prompt: Granted (default) or Denied.
    void SetMicrophonePermissionAnswer(MicrophonePermission answer);

  private:
    varn::Result<std::string> ReadOrCreateDeviceId();
    void ReapChildren();

    std::filesystem::path _dataDir;
    std::string _productName;
    std::string _packageIdentifier;
    std::string _appVersion;

    std::optional<NetworkReachability> _reachabilityOverride;
    std::function<WallTime()> _wallClock;
    std::string _serviceHost = "127.0.0.1";
    std::string _deviceId;

    std::unique_ptr<ClipboardBackend> _clipboard;

    std::string _lastOpenedURL;
    bool _browserLaunchEnabled = true;
    std::string _urlOpener = "xdg-open";
    std::vector<pid_t> _children;

    std::string _lastSharedText;
    std::string _lastSharedSubject;

    bool _keepScreenAwake = false;

    MicrophonePermission _microphonePermission = MicrophonePermission::NotDetermined;
    MicrophonePermission _microphoneAnswer = MicrophonePermission::Granted;
    std::vector<std::function<void(MicrophonePermission)>> _pendingMicrophoneRequests;
};

}  // namespace engine
