/*
 * Exercises the device-facing services of a game: network reachability, a persistent device
 * identifier, clipboard and sharing, opening addresses, and microphone permission. Each test
 * builds its services on a temporary data folder, and building a second one on the same folder
 * stands for a restart. Overrides, a recording clipboard and a replaceable opener keep most
 * results independent of the desktop. Permission answers are delivered through Service(), so those
 * tests must call it before they expect a callback.
 */
#include "engine/platform/DeviceServices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/platform/PlatformError.h"
#include "tests/engine/platform_test_dir.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using testing::ModeOf;
using testing::ReadFile;
using testing::TestDir;
using testing::WriteFile;

// The folder is the only thing that differs between callers, so any stored state shared by two
// instances comes from the files in it.
DeviceServices MakeServices(const TestDir& dir) {
    return DeviceServices(dir.path(), "Varn", "org.varn.game", "1.4.2");
}

// ---------------------------------------------------------------- reachability

TEST(DeviceReachability, AnyRunningOutsideInterfaceWithAnAddressCounts) {
    // Every interface made here has the same flags: up, running, not loopback and with a usable
    // address. The name is then all that can tell "wlan0" from "wwan0" in the cases below.
    auto lan = [](std::string name) { return InterfaceAddress{std::move(name), true, true, false, true}; };
    InterfaceAddress loopback{"lo", true, true, true, true};
    InterfaceAddress down = lan("eth0");
    down.up = false;
    InterfaceAddress noCarrier = lan("eth1");
    noCarrier.running = false;
    InterfaceAddress linkLocalOnly = lan("eth2");
    linkLocalOnly.hasUsableAddress = false;

    struct Case {
        const char* name;
        std::vector<InterfaceAddress> addresses;
        NetworkReachability expected;
    };
    // One usable interface is enough, whatever unusable ones stand beside it. With both kinds
    // present the local network wins over the carrier: "wwan0" listed before "wlan0" still gives
    // the local result, so the order of the list does not decide.
    const std::vector<Case> cases = {
        {"nothing", {}, NetworkReachability::NotReachable},
        {"loopback only", {loopback}, NetworkReachability::NotReachable},
        {"down, unplugged, link-local",
         {loopback, down, noCarrier, linkLocalOnly},
         NetworkReachability::NotReachable},
        {"ethernet", {loopback, lan("eth0")}, NetworkReachability::ReachableViaLocalAreaNetwork},
        {"wifi", {lan("wlan0")}, NetworkReachability::ReachableViaLocalAreaNetwork},
        {"modem", {loopback, lan("wwan0")}, NetworkReachability::ReachableViaCarrierDataNetwork},
        {"ppp", {lan("ppp0")}, NetworkReachability::ReachableViaCarrierDataNetwork},
        {"modem and wifi", {lan("wwan0"), lan("wlan0")}, NetworkReachability::ReachableViaLocalAreaNetwork},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceServices::Classify(c.addresses), c.expected) << c.name;
}

TEST(DeviceReachability, TheOverrideWinsUntilItIsCleared) {
    TestDir dir;
    DeviceServices services = MakeServices(dir);
    // Depends on the machine running the test, so it is read first and compared with later instead
    // of being assumed.
    const NetworkReachability real = services.internetReachability();
    for (auto forced :
         {NetworkReachability::NotReachable, NetworkReachability::ReachableViaCarrierDataNetwork,
          NetworkReachability::ReachableViaLocalAreaNetwork}) {
        // All three values are forced in turn, so at least two of them differ from the real state
        // and cannot match by chance.
        services.SetReachabilityOverride(forced);
        EXPECT_EQ(services.internetReachability(), forced);
    }
    services.SetReachabilityOverride(std::nullopt);
    EXPECT_EQ(services.internetReachability(), real);
    // This machine has a loopback interface, and it is listed as one.
    bool sawLoopback = false;
    for (const auto& a : DeviceServices::ListInterfaceAddresses()) sawLoopback |= a.loopback;
    EXPECT_TRUE(sawLoopback);
}

// ---------------------------------------------------------------- device identifier

TEST(DeviceIdentifier, IsMadeOnceKeptPrivateAndTheSameOnEveryLaterStart) {
    TestDir dir;
    // A second folder plays the part of another device, which must get an identifier of its own.
    TestDir otherDevice;
    std::string first;
    {
        // The inner scope ends this instance before the next is made, so the identifier can be the
        // same later only if it was stored.
        DeviceServices services = MakeServices(dir);
        auto id = services.deviceUniqueIdentifier();
        ASSERT_TRUE(id) << id.error().message;
        first = id.value();
        EXPECT_EQ(first.size(), 32u);
        EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
        EXPECT_EQ(services.deviceUniqueIdentifier().value(), first);
    }
    // The file holds the 32 digits and a newline, 33 bytes in all, while the value handed out has
    // no newline.
    EXPECT_EQ(ReadFile(dir / "device-id"), first + "\n");
    EXPECT_EQ(ModeOf(dir / "device-id"), 0600u);

    DeviceServices restarted = MakeServices(dir);
    EXPECT_EQ(restarted.deviceUniqueIdentifier().value(), first);
    DeviceServices other = MakeServices(otherDevice);
    EXPECT_NE(other.deviceUniqueIdentifier().value(), first);
}

TEST(DeviceIdentifier, ADamagedFileIsSetAsideAndANewIdentifierMade) {
    // The samples are an empty file, 16 digits instead of 32, the right length in upper case, 34
    // digits, and text that is no identifier. Length and letter case both count, so the upper-case
    // one is replaced and not converted.
    for (const std::string& damaged :
         {std::string(""), std::string("0123456789abcdef"), std::string("0123456789ABCDEF0123456789ABCDEF"),
          std::string("0123456789abcdef0123456789abcdefff"), std::string("not an id\n")}) {
        SCOPED_TRACE(damaged);
        TestDir dir;
        WriteFile(dir / "device-id", damaged);
        DeviceServices services = MakeServices(dir);
        auto id = services.deviceUniqueIdentifier();
        ASSERT_TRUE(id) << id.error().message;
        EXPECT_EQ(id.value().size(), 32u);
        EXPECT_EQ(ReadFile(dir / "device-id"), id.value() + "\n");
        std::vector<std::string> aside;
        // The damaged file is found by its prefix because the rest of its name is not fixed.
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().starts_with("device-id.damaged-"))
                aside.push_back(ReadFile(e.path()));
        // Comparing the whole list proves that exactly one copy was set aside and that its content
        // was kept unchanged.
        EXPECT_EQ(aside, std::vector<std::string>{damaged});
    }
}

TEST(DeviceIdentifier, AnUnusableDataDirectoryIsAnErrorNotAnEmptyIdentifier) {
    TestDir dir;
    WriteFile(dir / "file", "x");
    // A regular file stands where the data folder should be, so nothing can be stored below it.
    DeviceServices services(dir / "file", "Varn", "org.varn.game", "1.0");
    auto id = services.deviceUniqueIdentifier();
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error().code, static_cast<int>(PlatformError::Io));
}

// ---------------------------------------------------------------- clipboard, sharing, identity, screen

class RecordingClipboard final : public ClipboardBackend {
  public:
    // Keeps a reference to the caller's list, so the test can still read the writes after the
    // backend has been moved into the services. The list must outlive any use of the backend.
    explicit RecordingClipboard(std::vector<std::string>& writes) : _writes(writes) {}
    // Reading gives back the latest write, or an empty text before the first one, since back() on
    // an empty vector is undefined.
    std::string Text() override { return _writes.empty() ? "" : _writes.back(); }
    void SetText(const std::string& text) override { _writes.push_back(text); }

  private:
    std::vector<std::string>& _writes;
};

TEST(DeviceClipboard, KeepsTextInMemoryOrInTheInstalledBackendAndSharingCopiesToIt) {
    TestDir dir;
    DeviceServices services = MakeServices(dir);
    EXPECT_EQ(services.clipboard(), "");
    services.SetClipboard("4711");
    EXPECT_EQ(services.clipboard(), "4711");

    std::vector<std::string> writes;
    services.SetClipboardBackend(std::make_unique<RecordingClipboard>(writes));
    EXPECT_EQ(services.Share("Join my room 4711", "Play with me"), ShareAction::CopiedToClipboard);
    // Only the text is copied. The subject is kept apart and can be read through
    // lastSharedSubject().
    EXPECT_EQ(writes, std::vector<std::string>{"Join my room 4711"});
    EXPECT_EQ(services.clipboard(), "Join my room 4711");
    EXPECT_EQ(services.lastSharedText(), "Join my room 4711");
    EXPECT_EQ(services.lastSharedSubject(), "Play with me");

    services.SetClipboardBackend(nullptr);
    // Without a backend the clipboard is back in memory and starts empty: neither the "4711" set
    // earlier nor the shared text shows up again.
    EXPECT_EQ(services.clipboard(), "");
}

TEST(DeviceIdentity, ReportsTheAppAndFollowsTheKeepAwakeFlag) {
    TestDir dir;
    DeviceServices services = MakeServices(dir);
    EXPECT_EQ(services.productName(), "Varn");
    EXPECT_EQ(services.packageIdentifier(), "org.varn.game");
    EXPECT_EQ(services.appVersion(), "1.4.2");

    std::vector<bool> changes;
    auto subscription = services.onKeepScreenAwakeChanged.Subscribe([&](bool on) { changes.push_back(on); });
    EXPECT_FALSE(services.keepScreenAwake());
    services.SetKeepScreenAwake(true);
    services.SetKeepScreenAwake(true);
    services.SetKeepScreenAwake(false);
    // Three calls give two notifications, because setting true a second time changes nothing.
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

// ---------------------------------------------------------------- opening addresses

TEST(DeviceOpenURL, OnlyWebAndMailAddressesAreAccepted) {
    TestDir dir;
    DeviceServices services = MakeServices(dir);
    // Accepted addresses are only recorded, so the test opens no browser.
    services.SetBrowserLaunchEnabled(false);
    struct Case {
        std::string url;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"https://example.test/store?id=1#top", true},
        {"HTTP://EXAMPLE.TEST", true},
        {"http://[::1]:8080/", true},
        {"mailto:team@example.test?subject=Hi", true},
        {"https://", false},
        {"http:///path", false},
        {"mailto:", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"market://details?id=x", false},
        {"-h", false},
        {"", false},
        {"https://example.test/a b", false},
        {"https://example.test/\nX-Header: 1", false},
        {std::string("https://example.test/\0", 22), false},
        {"https://example.test/" + std::string(9000, 'a'), false},
    };
    for (const auto& c : cases) {
        auto opened = services.OpenURL(c.url);
        EXPECT_EQ(static_cast<bool>(opened), c.accepted) << c.url;
        if (c.accepted) {
            // The address is recorded as it was given, even though launching is off.
            EXPECT_EQ(services.lastOpenedURL(), c.url);
        } else {
            EXPECT_EQ(opened.error().code, static_cast<int>(PlatformError::InvalidArgument)) << c.url;
            // A refused address must not replace the last one. For the empty address this check
            // needs a non-empty value left by an accepted row, so the accepted rows have to come
            // first.
            EXPECT_NE(services.lastOpenedURL(), c.url);
        }
    }
}

TEST(DeviceOpenURL, TheEnvironmentSwitchTurnsLaunchingOff) {
    TestDir dir;
    ::setenv("VARN_NO_BROWSER", "1", 1);
    // The variable is set only while this object is built. That launching stays off after it is
    // unset shows that the switch is read at construction.
    DeviceServices services = MakeServices(dir);
    ::unsetenv("VARN_NO_BROWSER");
    EXPECT_FALSE(services.browserLaunchEnabled());
    // Were it launched, this opener could not be found and the call would fail.
    services.SetUrlOpener((dir / "no-such-opener").string());
    EXPECT_TRUE(services.OpenURL("https://example.test/"));
    EXPECT_EQ(services.lastOpenedURL(), "https://example.test/");

    DeviceServices defaults = MakeServices(dir);
    // Built after the variable was removed, so it shows the default.
    EXPECT_TRUE(defaults.browserLaunchEnabled());
}

// Runs Service() until the launched opener has written its record (the opener is a real
// process, so this waits for it rather than for a fixed time).
std::string WaitForRecord(DeviceServices& services, const fs::path& record) {
    // Waits for the ".done" file and not for the record itself, because the shell creates the
    // record before it has written into it. The limit is 2000 rounds of 5 ms, about 10 seconds of
    // sleeping, after which the record is read in whatever state it is.
    for (int i = 0; i < 2000 && !fs::exists(record.string() + ".done"); ++i) {
        services.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ReadFile(record);
}

TEST(DeviceOpenURL, TheOpenerGetsTheAddressAsOneArgumentAndNoShellSeesIt) {
    TestDir dir;
    const fs::path record = dir / "record";
    const fs::path opener = dir / "opener";
    // The script writes the number of its arguments and then the first one, each on its own line.
    // It touches the ".done" file last, so that file means the record is complete.
    WriteFile(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + record.string() + "'\ntouch '" +
                          record.string() + ".done'\n");
    // The opener is started as a program, so its file needs the execute bit.
    fs::permissions(opener, fs::perms(0700));

    DeviceServices services = MakeServices(dir);
    // Set explicitly so that VARN_NO_BROWSER in the environment of the test run cannot turn the
    // launch off.
    services.SetBrowserLaunchEnabled(true);
    services.SetUrlOpener(opener.string());
    // Full of characters that a shell would act on. ${IFS} stands in for a space, because an
    // address with a real space is refused before any launch. If a shell did expand the text, the
    // touch would create the "pwned" file.
    const std::string hostile =
        "https://example.test/?q=$(touch${IFS}" + (dir / "pwned").string() + ")&r=`id`;x|y'\"";
    ASSERT_TRUE(services.OpenURL(hostile));
    // The "1" shows that the address was not split into several arguments, and the second line
    // that it arrived unchanged.
    EXPECT_EQ(WaitForRecord(services, record), "1\n" + hostile + "\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST(DeviceOpenURL, AnOpenerThatCannotBeStartedIsReported) {
    TestDir dir;
    DeviceServices services = MakeServices(dir);
    services.SetBrowserLaunchEnabled(true);
    services.SetUrlOpener((dir / "no-such-opener").string());
    auto opened = services.OpenURL("https://example.test/");
    ASSERT_FALSE(opened);
    // The address itself is fine, so the code is Io and not InvalidArgument. The failure is
    // returned by OpenURL directly, with no Service() call needed.
    EXPECT_EQ(opened.error().code, static_cast<int>(PlatformError::Io));
    EXPECT_NE(opened.error().message.find("no-such-opener"), std::string::npos) << opened.error().message;
}

// ---------------------------------------------------------------- microphone permission

TEST(DeviceMicrophone, TheAnswerComesOnALaterServiceCallAndThenStays) {
    for (auto answer : {MicrophonePermission::Granted, MicrophonePermission::Denied}) {
        TestDir dir;
        DeviceServices services = MakeServices(dir);
        // Sets what the later request will be told; by itself it decides nothing, as the
        // NotDetermined check below shows.
        services.SetMicrophonePermissionAnswer(answer);
        std::vector<MicrophonePermission> answers;
        services.RequestMicrophonePermission([&](MicrophonePermission p) { answers.push_back(p); });
        // The callback must not run inside the request, so a caller can finish its own work before
        // the answer arrives.
        EXPECT_TRUE(answers.empty());
        EXPECT_EQ(services.microphonePermission(), MicrophonePermission::NotDetermined);

        services.Service();
        EXPECT_EQ(answers, std::vector<MicrophonePermission>{answer});
        EXPECT_EQ(services.microphonePermission(), answer);

        // Once decided, a changed answer does not change the state.
        services.SetMicrophonePermissionAnswer(answer == MicrophonePermission::Granted
                                                   ? MicrophonePermission::Denied
                                                   : MicrophonePermission::Granted);
        services.RequestMicrophonePermission([&](MicrophonePermission p) { answers.push_back(p); });
        services.Service();
        // The second request is answered too, with the first decision: after Granted, an answer
        // changed to Denied still yields Granted twice.
        EXPECT_EQ(answers, (std::vector<MicrophonePermission>{answer, answer}));
    }
}

TEST(DeviceMicrophone, ARequestMadeFromACallbackIsAnsweredOnTheNextCall) {
    TestDir dir;
    DeviceServices services = MakeServices(dir);
    int calls = 0;
    // Makes a new request while Service() is delivering this one. No answer was set beforehand, so
    // Granted is also shown to be the default.
    services.RequestMicrophonePermission([&](MicrophonePermission p) {
        ++calls;
        EXPECT_EQ(p, MicrophonePermission::Granted);
        services.RequestMicrophonePermission([&](MicrophonePermission) { ++calls; });
    });
    services.Service();
    // The nested request waits for the next call. Answering it in the same pass would give 2 here,
    // and a callback that always asks again would then never let Service() return.
    EXPECT_EQ(calls, 1);
    services.Service();
    EXPECT_EQ(calls, 2);
    services.Service();
    // Each request is answered once, so a further call finds nothing left to deliver.
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace engine
