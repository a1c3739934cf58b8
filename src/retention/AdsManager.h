// AdsManager: the app-wide player of the game's house adverts, served by our own advert service
// (services/ads, through the backend): a banner at the bottom of the screens and windows that
// want one, an interstitial video when the player leaves a match, and rewarded videos that the
// player chooses to watch for coins or a bonus. Videos play full screen with a countdown; an
// interstitial may be closed after 5 s, a rewarded video runs to its end. Every show is
// recorded for the account on the backend. The title configuration can switch banners and
// interstitials off; offline or logged out nothing is ready.
//
// One per App (the boot scene's); its overlay (layout "AdOverlay") is made on first use above the
// scenes. A show's result is failed (0), skipped (1) or finished (2); 0.5 s after any show ends
// the pending rewarded callback, if any, gets (true, the skin's rewardAdCoins) for a finished one
// and (false, 0) otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/core/Behaviour.h"
#include "engine/core/Event.h"

namespace engine {
class Image;
class Label;
class Node;
}  // namespace engine

namespace varn {

class UIButton;

class AdsManager : public engine::Behaviour {
  public:
    static constexpr const char* PLACEMENT_BANNER = "banner";
    static constexpr const char* PLACEMENT_VIDEO = "video";
    static constexpr const char* PLACEMENT_REWARDVIDEO = "rewardedVideo";
    static constexpr double kSkipAfterSeconds = 5.0;
    enum class ShowResult { Failed = 0, Skipped = 1, Finished = 2 };
    using RewardAdCallback = std::function<void(bool completed, int amount)>;

    static AdsManager* instance();
    static engine::Event<bool>& onRewardAdLoadedEvent();

    bool didInitializeAdsManager = false;
    bool adsEnabled = true;
    bool useTestAds = false;
    bool showingBannerAd = false;

    void StartAdManager();
    void ShowBanner();
    void HideBanner();
    void ShowInterstitial(bool forceServiceAd = false);
    void ShowRewardVideo(RewardAdCallback callback);
    bool rewardVideoReady() const { return Ready(PLACEMENT_REWARDVIDEO); }
    bool interstitialAdReady() const { return Ready(PLACEMENT_VIDEO); }
    bool androidExitInterstitialAdReady() const { return Ready(PLACEMENT_VIDEO); }
    void ShowNativeAd() {}
    void HideNativeAd() {}

    // What the player is doing: the placement of the video on screen ("" when none), whether the
    // banner is up, and the pending rewarded callback.
    const std::string& playing() const { return _playing; }
    bool bannerShown() const;
    bool hasPendingRewardCallback() const { return static_cast<bool>(_rewardAdCallback); }
    // Whether the back key of this frame is the video's (one plays, or it just closed one):
    // screens must not act on it.
    bool holdsBackKey() const;
    // Ends the video on screen as the player's close button does (after 5 s of an interstitial).
    void SkipVideo();
    // Asks the advert service again for what is ready.
    void RefreshPlacements();

    void Deserialize(engine::Fields& fields) override;

  protected:
    void Awake() override;
    void OnDestroy() override;
    void Update() override;

  private:
    bool Ready(const std::string& placement) const;
    bool EnsureOverlay();
    void Play(const std::string& placement);
    void EndVideo(ShowResult result);
    void OnShowFinished(ShowResult result);
    void CheckForRewardAd();
    engine::Routine BannerRoutine();

    bool _isInstance = false;
    std::string _overlayName = "AdOverlay";
    nlohmann::json _placements = nlohmann::json::object();
    RewardAdCallback _rewardAdCallback;
    bool _bannerLoaded = false;
    std::string _bannerCreative;

    engine::Node* _overlay = nullptr;
    engine::Node* _banner = nullptr;
    engine::Image* _bannerImage = nullptr;
    engine::Node* _player = nullptr;
    engine::Image* _picture = nullptr;
    engine::Label* _countdown = nullptr;
    engine::Node* _skipButton = nullptr;

    std::string _playing;
    std::string _playingCreative;
    nlohmann::json _frames;
    double _frameSeconds = 0.5;
    double _videoSeconds = 0;
    double _elapsed = 0;
    std::int64_t _backKeyFrame = -1;
    engine::Subscription _skip;
    engine::Subscription _bannerWanted;
};

}  // namespace varn
