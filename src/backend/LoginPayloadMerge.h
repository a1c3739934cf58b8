// LoginPayloadMerge: what a login brings back, merged into this device's state in one pass: the
// coin balance, the snapshot of player data, account and title data (kept on the manager), the
// achievements, the daily reward's recorded state, an avatar chosen on another device, the
// experience, and from the title data the published version, the cross-promotion and redirect
// texts (kept raw), the advert switches, the game configuration (stored only when newer and
// readable), the share text and the voice chat switch; then the backend's set-up is complete.
//
// Title data values are JSON texts read field by field: a value that does not read leaves the
// setting it would change as it was.
//
// Limits: a part of BackendManager, which owns it and keeps the snapshot; main thread only.
#pragma once

#include <string>
#include <string_view>

namespace varn {

namespace backend {
struct LoginPayload;
}

class BackendManager;

class LoginPayloadMerge {
  public:
    explicit LoginPayloadMerge(BackendManager& backend) : _backend(backend) {}

    void ProcessPlayerDataPayLoad(const backend::LoginPayload& payload);
    void ProcessGameConfig(const std::string& gameConfigJSON);

    const std::string& gameRedirectConfig() const { return _gameRedirectConfig; }
    const std::string& crossPromotionDataJSON() const { return _crossPromotionDataJSON; }
    // The title's share text; the stored preference when the title gave none.
    std::string shareUrlAvailablePlatformsMessage() const;

  private:
    std::string TitleDataForSkin(std::string_view plainKey, std::string_view skin2Key) const;

    BackendManager& _backend;
    std::string _gameRedirectConfig;
    std::string _crossPromotionDataJSON;
    std::string _shareUrlAvailablePlatformsMessage;
};

}  // namespace varn
