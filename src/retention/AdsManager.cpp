/*
 * Shows banner and video adverts according to what the backend last said is ready. StartAdManager
 * starts a repeating check that refreshes _placements and a routine that loads the banner; Ready
 * reads _placements before a show. A video goes from Play through Update to EndVideo, and _playing
 * is non-empty for just that time, which keeps a second video from starting. EndVideo records the
 * show, schedules the pending reward callback and asks for placements again. The overlay nodes are
 * created by EnsureOverlay, so code that draws calls it first.
 */
#include "src/retention/AdsManager.h"

#include <cmath>
#include <memory>

#include "engine/app/App.h"
#include "engine/app/Input.h"
#include "engine/app/SingleInstance.h"
#include "engine/core/BehaviourRegistry.h"
#include "engine/core/Fields.h"
#include "engine/core/LayoutError.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/scene/LayoutLoader.h"
#include "engine/scene/SceneManager.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "src/backend/BackendManager.h"
#include "src/match/GameSceneUIController.h"
#include "src/player/Game.h"
#include "src/player/GameData.h"
#include "src/ui/framework/UIButton.h"
#include "src/ui/framework/UIController.h"

namespace varn {

VARN_REGISTER_BEHAVIOUR(AdsManager);

namespace {

struct AdsSlot {
    engine::Event<bool> onRewardAdLoaded;
};

}  // namespace

AdsManager* AdsManager::instance() {
    return engine::SingleInstance<AdsManager>::Get();
}

engine::Event<bool>& AdsManager::onRewardAdLoadedEvent() {
    return engine::App::Current().Slot<AdsSlot>().onRewardAdLoaded;
}

void AdsManager::Deserialize(engine::Fields& fields) {
    // Passing the present value as the fallback keeps the default when the layout leaves the field
    // out.
    _overlayName = fields.Get("overlay", _overlayName);
    adsEnabled = fields.Get("adsEnabled", adsEnabled);
}

void AdsManager::Awake() {
    // A manager that fails to claim the instance stops here, so it installs no hooks and its
    // _isInstance stays false.
    if (!engine::SingleInstance<AdsManager>::Claim(*this)) return;
    _isInstance = true;
    node().rect().FillParent();
    // The match leaves through an interstitial when one is ready.
    auto& match = GameSceneUIController::externalServices(*app());
    // Evaluated whenever the match asks, so later changes to the switches, the network or the
    // placements count.
    match.interstitialAdReady = [this] {
        return adsEnabled && Game::globals().showInterstial && interstitialAdReady();
    };
    match.adsRemoved = [] { return false; };
    match.showInterstitial = [this] { ShowInterstitial(false); };
    _bannerWanted = UIController::onBannerWantedEvent().Subscribe([this](bool wanted) {
        // Until StartAdManager has run, banner wishes are ignored.
        if (!didInitializeAdsManager) return;
        if (wanted)
            ShowBanner();
        else
            HideBanner();
    });
}

void AdsManager::OnDestroy() {
    if (_isInstance) {
        auto& match = GameSceneUIController::externalServices(*app());
        // The hooks capture this manager, so they must go before it does. The _isInstance check
        // keeps a manager that lost the claim from wiping the hooks of the one that holds it.
        match.interstitialAdReady = nullptr;
        match.adsRemoved = nullptr;
        match.showInterstitial = nullptr;
    }
    _bannerWanted.Reset();
    _skip.Reset();
    if (_isInstance) engine::SingleInstance<AdsManager>::Release(*this);
}

bool AdsManager::EnsureOverlay() {
    if (_overlay) return true;
    if (_overlayName.empty()) return false;
    const std::string file = _overlayName + ".json";
    try {
        auto tree = engine::LayoutLoader::LoadFile(app()->scenes().layoutsDir() / file, _overlayName,
                                                   "layouts/" + file);
        tree->rect().FillParent();
        // Ownership of the tree passes to this node; _overlay and the part pointers set below just
        // refer into it.
        engine::Node& added = node().AddChild(std::move(tree));
        _overlay = &added;
        auto part = [&](const char* path) -> engine::Node& {
            engine::Node* found = added.Find(std::string("Ads/") + path);
            if (!found) throw engine::LayoutError("layouts/" + file + ": no node Ads/" + path);
            return *found;
        };
        _banner = &part("Banner");
        _bannerImage = _banner->GetComponent<engine::Image>();
        _player = &part("Player");
        _picture = part("Player/Picture").GetComponent<engine::Image>();
        _countdown = part("Player/Countdown/Label").GetComponent<engine::Label>();
        _skipButton = &part("Player/SkipButton");
        UIButton* skip = _skipButton->GetComponent<UIButton>();
        // Checked here once because Play, Update and BannerRoutine use these components with no
        // null check of their own.
        if (!_bannerImage || !_picture || !_countdown || !skip)
            throw engine::LayoutError("layouts/" + file +
                                      ": the banner, picture, countdown or close button is missing");
        _skip = skip->onButtonPress.Subscribe([this] { SkipVideo(); });
    } catch (const std::exception& e) {
        engine::Log::Error(std::string("ads: no overlay: ") + e.what());
        // Clearing the name makes the failure final: later calls stop at the empty-name check, so
        // the load isn't repeated and the error isn't logged each time.
        _overlayName.clear();
        _overlay = nullptr;
        return false;
    }
    return true;
}

void AdsManager::StartAdManager() {
    if (!_isInstance) return;
    // Read before the guard below, so a repeated call still picks up the current skin's setting.
    useTestAds = GameSkinData::gameSkin().currentGameData().useTestAds;
    if (didInitializeAdsManager) return;
    didInitializeAdsManager = true;
    RefreshPlacements();
    InvokeRepeating("CheckForRewardAd", 1.0, 5.0, [this] { CheckForRewardAd(); });
    StartRoutine(BannerRoutine());
}

void AdsManager::RefreshPlacements() {
    BackendManager* backend = BackendManager::instance();
    if (!backend || !Game::isConnectedToInternet() || !backend->loggedInToCurrentSession()) {
        // Offline or logged out: nothing is ready until the service says otherwise.
        _placements = nlohmann::json::object();
        return;
    }
    // The answer may arrive after this manager is gone; the handle then tests false and the answer
    // is dropped.
    engine::Handle<AdsManager> self(this);
    backend->GetAdPlacements([self](Result<nlohmann::json> answer) {
        if (!self) return;
        // A failed request leaves the earlier placements in force, while being offline or logged
        // out empties them above.
        if (answer)
            self->_placements = std::move(answer).value();
        else
            engine::Log::Warning("ads: placements not read: " + answer.error().message);
    });
}

void AdsManager::CheckForRewardAd() {
    RefreshPlacements();
    // Sent without waiting for the request just made, so it reflects the latest answer received so
    // far.
    onRewardAdLoadedEvent().Raise(rewardVideoReady());
}

bool AdsManager::Ready(const std::string& placement) const {
    if (!app()) return false;
    // The network check below is a static call without an App argument, so this manager's own App
    // is made current for it.
    engine::ScopedCurrentApp current(*app());
    if (!Game::isConnectedToInternet()) return false;
    auto it = _placements.find(placement);
    // Anything but a boolean true counts as not ready: a missing field, the number 1 and the text
    // "true" all give false.
    if (it == _placements.end() || !it->is_object() || !it->contains("ready")) return false;
    const nlohmann::json& ready = it->at("ready");
    return ready.is_boolean() && ready.get<bool>();
}

// Waits until a banner is ready, checking every half second. After that it runs through without
// another wait, so the reference into _placements is not held while a new answer could replace the
// object.
engine::Routine AdsManager::BannerRoutine() {
    while (!Ready(PLACEMENT_BANNER)) co_await engine::WaitSeconds(0.5);
    // Loaded once, at the bottom centre, as the service chose it; a failed load is not retried.
    const auto& banner = _placements[PLACEMENT_BANNER];
    if (!EnsureOverlay() || !banner.contains("frames") || !banner["frames"].is_array() ||
        banner["frames"].empty() || !banner["frames"][0].is_string())
        co_return;
    _bannerImage->SetSprite(banner["frames"][0].get<std::string>());
    _bannerCreative = banner.contains("creative") && banner.at("creative").is_string()
                          ? banner.at("creative").get<std::string>()
                          : std::string();
    _bannerLoaded = true;
    // A screen may have asked for the banner before it was loaded; showingBannerAd kept that wish
    // and it is met now.
    if (showingBannerAd) ShowBanner();
}

bool AdsManager::bannerShown() const {
    return _banner && _banner->activeSelf();
}

void AdsManager::ShowBanner() {
    if (!adsEnabled || !Game::globals().showBanner) return;
    // Taken before the banner is switched on, so that an impression is recorded when it goes from
    // hidden to shown and not on repeated calls.
    const bool wasShown = bannerShown();
    showingBannerAd = true;
    if (_bannerLoaded) {
        _banner->SetActive(true);
        if (!wasShown && BackendManager::instance())
            BackendManager::instance()->RecordAdImpression(PLACEMENT_BANNER, _bannerCreative, "shown");
    } else if (Game::globals().bannerAdPriority != 1 && _banner) {
        _banner->SetActive(false);
    }
}

void AdsManager::HideBanner() {
    if (!adsEnabled) return;
    if (_banner) _banner->SetActive(false);
    showingBannerAd = false;
}

void AdsManager::ShowInterstitial(bool /*forceServiceAd*/) {
    if (!adsEnabled || !Game::globals().showInterstial) return;
    if (Ready(PLACEMENT_VIDEO)) Play(PLACEMENT_VIDEO);
}

// The callback is stored before playing, because OnShowFinished picks it up from there once the
// show has ended, even if Play fails at once.
void AdsManager::ShowRewardVideo(RewardAdCallback callback) {
    if (!adsEnabled) return;
    _rewardAdCallback = std::move(callback);
    if (Ready(PLACEMENT_REWARDVIDEO)) {
        Play(PLACEMENT_REWARDVIDEO);
        return;
    }
    onRewardAdLoadedEvent().Raise(false);
}

void AdsManager::Play(const std::string& placement) {
    // A second request during a video does nothing, and neither does one without a usable overlay.
    if (!_playing.empty() || !EnsureOverlay()) return;
    // The service's answer is outside input: a field of the wrong kind counts as absent.
    const nlohmann::json& p = _placements[placement];
    const bool object = p.is_object();
    auto number = [&](const char* key, double fallback) {
        return object && p.contains(key) && p.at(key).is_number() ? p.at(key).get<double>() : fallback;
    };
    _frames = object && p.contains("frames") && p.at("frames").is_array() ? p.at("frames")
                                                                          : nlohmann::json::array();
    // The lower limit keeps the division in Update away from zero. A missing length becomes 0 in
    // the next line, which the check further down treats as a failed show.
    _frameSeconds = std::max(0.05, number("frameSeconds", 0.5));
    _videoSeconds = std::min(120.0, number("seconds", 0.0));
    _playingCreative = object && p.contains("creative") && p.at("creative").is_string()
                           ? p.at("creative").get<std::string>()
                           : std::string();
    // Set before the check below, since EndVideo takes the placement to record from here, for a
    // failed show too.
    _playing = placement;
    _elapsed = 0;
    if (!_frames.is_array() || _frames.empty() || !_frames[0].is_string() || _videoSeconds <= 0) {
        EndVideo(ShowResult::Failed);
        return;
    }
    _picture->SetSprite(_frames[0].get<std::string>());
    _skipButton->SetActive(false);
    _player->SetActive(true);
    _countdown->SetText(std::to_string(static_cast<int>(std::ceil(_videoSeconds))));
}

void AdsManager::Update() {
    if (_playing.empty()) return;
    // The back key closes what the close button would (an interstitial after 5 s), no more.
    if (app()->input().GetBackKeyUp()) {
        _backKeyFrame = app()->time().frameCount();
        SkipVideo();
    }
    // SkipVideo may just have ended the show, and the steps below need a running one.
    if (_playing.empty()) return;
    _elapsed += app()->time().unscaledDeltaTime();
    if (_elapsed >= _videoSeconds) {
        EndVideo(ShowResult::Finished);
        return;
    }
    // Loops through the pictures: at 2.0 s with 0.5 s per frame and 3 frames, 4 % 3 gives index 1,
    // the second picture.
    const auto frame = static_cast<std::size_t>(_elapsed / _frameSeconds) % _frames.size();
    if (_frames[frame].is_string()) _picture->SetSprite(_frames[frame].get<std::string>());
    // Rounded up, so a 15 s video at 4.2 s shows 11 and the count doesn't reach 0 while the video
    // still runs.
    _countdown->SetText(std::to_string(static_cast<int>(std::ceil(_videoSeconds - _elapsed))));
    // An interstitial may be closed after a while; a rewarded video earns its reward whole.
    _skipButton->SetActive(_playing == PLACEMENT_VIDEO && _elapsed >= kSkipAfterSeconds);
}

// The frame number is compared as well because closing a video empties _playing at once; a screen
// updated later in the same frame would otherwise act on the same key press.
bool AdsManager::holdsBackKey() const {
    return !_playing.empty() || (app() && _backKeyFrame == app()->time().frameCount());
}

void AdsManager::SkipVideo() {
    // Used by the close button and the back key. The key can arrive at any time, so the limits are
    // tested here and not left to the button's visibility.
    if (_playing != PLACEMENT_VIDEO || _elapsed < kSkipAfterSeconds) return;
    EndVideo(ShowResult::Skipped);
}

void AdsManager::EndVideo(ShowResult result) {
    // Copied before _playing is cleared, as the impression below still needs it.
    const std::string placement = _playing;
    _playing.clear();
    if (_player) _player->SetActive(false);
    if (BackendManager* backend = BackendManager::instance()) {
        const char* text = result == ShowResult::Finished  ? "finished"
                           : result == ShowResult::Skipped ? "skipped"
                                                           : "failed";
        backend->RecordAdImpression(placement, _playingCreative, text);
    }
    OnShowFinished(result);
    RefreshPlacements();
}

void AdsManager::OnShowFinished(ShowResult result) {
    InvokeDelayed("RewardAdCallback", 0.5, [this, result] {
        if (!_rewardAdCallback) return;
        // Moved out and cleared before the call, so a callback that asks for another rewarded
        // video can store a new one without it being wiped afterwards.
        auto callback = std::move(_rewardAdCallback);
        _rewardAdCallback = nullptr;
        if (result == ShowResult::Finished)
            callback(true, GameSkinData::gameSkin().currentGameData().rewardAdCoins);
        else
            callback(false, 0);
    });
}

}  // namespace varn
