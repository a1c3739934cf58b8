/*
 * Implements the device-level services of the app on Linux: network reachability, a persistent
 * device identifier, the clipboard, opening addresses, sharing and the microphone prompt. Most
 * calls act at once, but microphone answers and the cleanup of launched processes wait for
 * Service(), which has to be called regularly. The identifier is read from or created in the data
 * directory once, then kept in memory. The clipboard goes through a replaceable backend that is
 * present from construction on, and Share() is built on it.
 */
#include "engine/platform/DeviceServices.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/platform/FileIO.h"
#include "engine/platform/PlatformError.h"

// Declared at global scope so that it names the C library's variable and not a member of the
// engine namespace. OpenURL() passes it on, giving the opener this process's environment.
extern char** environ;

namespace engine {
namespace {

namespace fs = std::filesystem;

// The backend used until another is installed, and again when a null one is given. Its text lives
// and dies with the object.
class MemoryClipboard final : public ClipboardBackend {
  public:
    std::string Text() override { return _text; }
    void SetText(const std::string& text) override { _text = text; }

  private:
    std::string _text;
};

// Only text is folded to lower case, so prefix must already be lower case. The folding covers
// ASCII letters and does not depend on the locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Counted in bytes. The refusal text in CheckUrl() repeats the number, so the two must change
// together.
constexpr std::size_t kMaxUrlLength = 8192;

// Decides what may be handed to the external opener: a bounded length, no spaces or control
// characters, and one of three schemes. It checks the form only, not whether the host or mailbox
// exists.
varn::Status CheckUrl(std::string_view url) {
    auto refuse = [&](const std::string& why) {
        return MakePlatformError(PlatformError::InvalidArgument, "cannot open address: " + why);
    };
    if (url.empty()) return refuse("the address is empty");
    if (url.size() > kMaxUrlLength) return refuse("the address is longer than 8192 bytes");
    // The unsigned type matters: with a signed char, bytes from 0x80 up, as in UTF-8 text, would
    // be negative and be refused as control characters.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F) return refuse("the address contains a space or a control character");
    for (std::string_view scheme : {"http://", "https://"}) {
        if (!StartsWithNoCase(url, scheme)) continue;
        const std::string_view rest = url.substr(scheme.size());
        // The host part ends at the first slash, question mark or hash. If rest is "/x", hostEnd
        // is 0 and the host is empty, so it is refused. With none of them present hostEnd is npos
        // and substr takes the whole rest.
        const std::size_t hostEnd = rest.find_first_of("/?#");
        if (rest.substr(0, hostEnd).empty()) return refuse("the address has no host");
        return varn::Success();
    }
    if (StartsWithNoCase(url, "mailto:")) {
        // 7 is the length of "mailto:", so an address of just that size has nothing after the
        // scheme.
        if (url.size() == 7) return refuse("the mail address is missing");
        return varn::Success();
    }
    return refuse("only http, https and mailto addresses are opened");
}

// 32 lower-case hex digits from the kernel's random source.
varn::Result<std::string> RandomIdentifier() {
    unsigned char bytes[16];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // continues from what is already filled.
        const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return MakePlatformError(
                PlatformError::Io,
                std::string("no random source for the device identifier: ") + std::strerror(errno));
        }
        filled += static_cast<std::size_t>(n);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        // High half first: the byte 0x3F adds '3', then 'f'. Sixteen bytes give the 32 digits that
        // IsDeviceId() expects.
        id += digits[b >> 4];
        id += digits[b & 0xF];
    }
    return id;
}

// Accepts exactly the form RandomIdentifier() produces. Upper-case digits are refused too, so a
// change to one of these functions needs the same change in the other.
bool IsDeviceId(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Judges by the start of the interface name, so a number may follow: "wwan0" and "ppp1" both
// match.
bool IsCarrierInterface(std::string_view name) {
    for (std::string_view prefix : {"wwan", "ppp", "rmnet", "ccmni"})
        if (name.starts_with(prefix)) return true;
    return false;
}

}  // namespace

DeviceServices::DeviceServices(fs::path dataDir, std::string productName, std::string packageIdentifier,
                               std::string appVersion)
    : _dataDir(std::move(dataDir)),
      _productName(std::move(productName)),
      _packageIdentifier(std::move(packageIdentifier)),
      _appVersion(std::move(appVersion)),
      _clipboard(std::make_unique<MemoryClipboard>()) {
    // Only the exact value "1" turns launching off; "0", "true" or an empty value leave it as it
    // was. The string_view makes this a comparison of contents, not of pointers.
    if (const char* noBrowser = std::getenv("VARN_NO_BROWSER");
        noBrowser && std::string_view(noBrowser) == "1")
        _browserLaunchEnabled = false;
}

// One last pass that does not block: openers still running are left to themselves and do not delay
// shutdown.
DeviceServices::~DeviceServices() {
    ReapChildren();
}

// Collects finished openers and answers the microphone requests queued since the last call.
void DeviceServices::Service() {
    ReapChildren();
    // Swap first: a callback that asks again is answered on the next call, as on a phone.
    auto pending = std::exchange(_pendingMicrophoneRequests, {});
    for (auto& callback : pending) {
        // The first request answered settles the permission. Later ones get the same value, even
        // if SetMicrophonePermissionAnswer() has changed the prepared answer since.
        if (_microphonePermission == MicrophonePermission::NotDetermined)
            _microphonePermission = _microphoneAnswer;
        if (callback) callback(_microphonePermission);
    }
}

// --- network

bool DeviceServices::IsLoopbackHost(std::string_view host) {
    // An empty host counts as this machine. Names other than localhost are not looked up, so one
    // that resolves to a loopback address still gives false.
    if (host.empty() || host == "localhost" || host == "::1" || host == "[::1]") return true;
    in_addr v4{};
    const std::string text(host);
    // The whole 127/8 block is loopback, so only the top byte counts: 0x7F000001 shifted right by
    // 24 is 127. inet_pton needs a terminated string, hence the copy above.
    return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

// A usable non-carrier interface decides the answer at once. A carrier one is only remembered,
// because a later entry may still be better: wwan0 followed by eth0 gives the local network,
// whichever comes first.
NetworkReachability DeviceServices::Classify(const std::vector<InterfaceAddress>& addresses,
                                             bool serviceHostIsLoopback) {
    bool carrier = false, loopback = false;
    for (const auto& a : addresses) {
        // Loopback is noted separately and counts only at the end, when no other interface is
        // usable and the service itself runs on this machine.
        if (a.up && a.running && a.loopback && a.hasUsableAddress) loopback = true;
        if (!a.up || !a.running || a.loopback || !a.hasUsableAddress) continue;
        if (!IsCarrierInterface(a.name)) return NetworkReachability::ReachableViaLocalAreaNetwork;
        carrier = true;
    }
    if (carrier) return NetworkReachability::ReachableViaCarrierDataNetwork;
    // A daemon on this machine is reached without any other interface.
    return serviceHostIsLoopback && loopback ? NetworkReachability::ReachableViaLocalAreaNetwork
                                             : NetworkReachability::NotReachable;
}

// Gives one entry per address, not per interface, so a name can appear several times. On failure
// the list is empty, which Classify() reports as not reachable.
std::vector<InterfaceAddress> DeviceServices::ListInterfaceAddresses() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        InterfaceAddress a;
        a.name = it->ifa_name ? it->ifa_name : "";
        a.up = (it->ifa_flags & IFF_UP) != 0;
        a.running = (it->ifa_flags & IFF_RUNNING) != 0;
        a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        // An interface may have no address, and other address families are listed too. Those
        // entries keep the default of hasUsableAddress.
        if (it->ifa_addr != nullptr) {
            if (it->ifa_addr->sa_family == AF_INET) {
                sockaddr_in v4{};
                // Copied into a properly typed local, which avoids reading the generic sockaddr
                // through a pointer of another type.
                std::memcpy(&v4, it->ifa_addr, sizeof v4);
                const std::uint32_t host = ntohl(v4.sin_addr.s_addr);
                // The top 16 bits hold the first two numbers of the address: 169 is 0xA9 and 254
                // is 0xFE.
                a.hasUsableAddress = (host >> 16) != 0xA9FE;  // 169.254/16 is self-assigned
            } else if (it->ifa_addr->sa_family == AF_INET6) {
                sockaddr_in6 v6{};
                std::memcpy(&v6, it->ifa_addr, sizeof v6);
                // Link-local IPv6 addresses are assigned without any router, so they say nothing
                // about a way out of the local link.
                a.hasUsableAddress = !IN6_IS_ADDR_LINKLOCAL(&v6.sin6_addr);
            }
        }
        out.push_back(std::move(a));
    }
    ::freeifaddrs(list);
    return out;
}

// An override wins without asking the system. Otherwise the interfaces are listed anew on each
// call, so a change of network shows at the next one.
NetworkReachability DeviceServices::internetReachability() const {
    if (_reachabilityOverride) return *_reachabilityOverride;
    return Classify(ListInterfaceAddresses(), IsLoopbackHost(_serviceHost));
}

// --- identity

varn::Result<std::string> DeviceServices::deviceUniqueIdentifier() {
    // Only a success is remembered. After a failure the field stays empty and the next call tries
    // the file again.
    if (_deviceId.empty()) {
        auto id = ReadOrCreateDeviceId();
        if (!id) return id;
        _deviceId = std::move(id.value());
    }
    return _deviceId;
}

// Reads the stored identifier, or stores a new one if the file is absent or damaged. If another
// process creates the file first, the second round reads that one, so both end up with the same
// identifier.
varn::Result<std::string> DeviceServices::ReadOrCreateDeviceId() {
    const fs::path file = _dataDir / kDeviceIdFileName;
    // Two rounds: another process may create the file between our read and our create.
    for (int round = 0; round < 2; ++round) {
        auto text = fileio::ReadFile(file, 4096);
        if (text) {
            std::string_view id = text.value();
            while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.remove_suffix(1);
            // Line ends were stripped above because the file is written with a newline after the
            // 32 digits.
            if (IsDeviceId(id)) return std::string(id);
            // The contents are never put in a message: they may be most of the secret.
            auto aside = fileio::SetAside(file, std::chrono::system_clock::now());
            if (!aside)
                return MakePlatformError(
                    PlatformError::Damaged,
                    "device identifier file " + file.string() +
                        " is damaged and cannot be moved aside: " + aside.error().message);
        } else if (text.error().code != static_cast<int>(PlatformError::NotFound)) {
            return MakePlatformError(static_cast<PlatformError>(text.error().code),
                                     "cannot read the device identifier: " + text.error().message);
        }
        auto fresh = RandomIdentifier();
        if (!fresh) return fresh;
        // Exclusive creation fails if the file exists, so an identifier just stored by another
        // process is not overwritten. Mode 0600 keeps it readable by its owner only.
        auto created = fileio::CreateFileExclusively(file, fresh.value() + "\n", 0600);
        if (created) return fresh;
        if (created.error().code != fileio::kAlreadyExists)
            return MakePlatformError(PlatformError::Io,
                                     "cannot store the device identifier: " + created.error().message);
    }
    // Reached only when both rounds found the name free and then lost it to another process before
    // creating.
    return MakePlatformError(PlatformError::Io,
                             "device identifier file " + file.string() +
                                 " keeps changing under this process: is another one damaging it?");
}

// --- clipboard

std::string DeviceServices::clipboard() const {
    return _clipboard->Text();
}

void DeviceServices::SetClipboard(const std::string& text) {
    _clipboard->SetText(text);
}

// The old backend is destroyed and its text is not carried over. A null argument installs an empty
// memory clipboard, so the clipboard methods need no null check.
void DeviceServices::SetClipboardBackend(std::unique_ptr<ClipboardBackend> backend) {
    _clipboard = backend ? std::move(backend) : std::make_unique<MemoryClipboard>();
}

// --- addresses and sharing

varn::Status DeviceServices::OpenURL(std::string_view url) {
    if (auto checked = CheckUrl(url); !checked) return checked;
    // Recorded before the launch switch is tested, so an accepted address can be seen even when no
    // browser is started.
    _lastOpenedURL = std::string(url);
    if (!_browserLaunchEnabled) return varn::Success();

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    // The opener gets no input and none of our descriptors (sockets, files) beyond the
    // standard output and error.
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Nor our signal mask or ignored signals.
    sigset_t none;
    // Ignored signals stay ignored across exec, unlike handlers, so SIGPIPE and SIGCHLD are put
    // back to their defaults. The empty mask unblocks whatever this thread had blocked.
    sigset_t defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = _urlOpener;
    // The address becomes one argument and no shell is involved, so characters such as & or ; have
    // no special meaning. The copies exist because argv needs writable, terminated strings.
    std::string argument(url);
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    // Looks the program up in PATH and returns the error number itself without setting errno, so
    // the message below is made from rc.
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, environ);
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return MakePlatformError(PlatformError::Io,
                                 "cannot launch " + program + " to open the address: " + std::strerror(rc));
    // Remembered so that ReapChildren() can collect it; an exited child that is not waited for
    // stays behind as a zombie.
    _children.push_back(pid);
    return varn::Success();
}

// Waits for each remembered process by number, so children started elsewhere in the program are
// not collected by mistake.
void DeviceServices::ReapChildren() {
    std::erase_if(_children, [](pid_t pid) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // waitpid gives 0 while the child runs, which keeps it in the list. ECHILD means there is
        // nothing left to wait for, so the entry is dropped too.
        return done == pid || (done < 0 && errno == ECHILD);
    });
}

// Sharing here means copying the text to the clipboard, replacing what was there. The subject is
// only recorded, and the return value tells the caller which of these happened.
ShareAction DeviceServices::Share(const std::string& text, const std::string& subject) {
    _lastSharedText = text;
    _lastSharedSubject = subject;
    SetClipboard(text);
    return ShareAction::CopiedToClipboard;
}

// --- screen

void DeviceServices::SetKeepScreenAwake(bool keepAwake) {
    // Raised on real changes only. The field is updated before the event, so a handler that sets
    // the same value again returns here and does not recurse.
    if (keepAwake == _keepScreenAwake) return;
    _keepScreenAwake = keepAwake;
    onKeepScreenAwakeChanged.Raise(keepAwake);
}

// --- microphone

void DeviceServices::RequestMicrophonePermission(std::function<void(MicrophonePermission)> callback) {
    // The callback does not run inside this call, even if the permission is already settled; it
    // waits for the next Service().
    _pendingMicrophoneRequests.push_back(std::move(callback));
}

// Prepares the answer for a request that is still to be settled and leaves an already settled
// permission alone. Where asserts are compiled out, NotDetermined is ignored, so a prompt cannot
// end undecided because of this call.
void DeviceServices::SetMicrophonePermissionAnswer(MicrophonePermission answer) {
    assert(answer != MicrophonePermission::NotDetermined && "the prompt is answered with Granted or Denied");
    if (answer != MicrophonePermission::NotDetermined) _microphoneAnswer = answer;
}

}  // namespace engine
