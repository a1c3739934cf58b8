/*
 * Builds the address of an app's store page and hands it to the device to open. Opening builds the
 * address first, and building it checks the package id first, so an id of the wrong form ends the
 * chain before the device is called. Each failure is returned as an error, and opening logs it as
 * well.
 */
#include "src/util/StorePage.h"

#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/platform/DeviceServices.h"
#include "src/player/GameData.h"

namespace varn {

bool StorePage::IsPackageId(std::string_view id) {
    if (id.empty() || id.size() > 255) return false;
    bool atStart = true;
    int parts = 1;
    for (const char c : id) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (c == '.') {
            if (atStart) return false;
            atStart = true;
            ++parts;
            continue;
        }
        // The first character of a part must be a letter: "a.1b" fails at the 1, while "a.b1"
        // passes.
        if (atStart ? !letter : !(letter || digit || c == '_')) return false;
        atStart = false;
    }
    // A trailing dot leaves atStart true, so "com." is refused; "game" is refused because parts is
    // still 1.
    return !atStart && parts >= 2;
}

Result<std::string> StorePage::DetailsAddress(std::string_view base, std::string_view packageId) {
    if (!IsPackageId(packageId)) return Error{1, "'" + std::string(packageId) + "' is not a package id"};
    if (base.empty()) return Error{1, "no store page address is configured (storeDetailsURL)"};
    const char joint = base.find('?') == std::string_view::npos ? '?' : '&';
    return std::string(base) + joint + "id=" + std::string(packageId);
}

Status StorePage::Open(engine::App& app, std::string_view packageId) {
    auto address = DetailsAddress(GameSkinData::gameSkin().currentGameData().storeDetailsURL, packageId);
    if (!address) {
        engine::Log::Warning("store page not opened: " + address.error().message);
        return address.error();
    }
    if (auto opened = app.device().OpenURL(address.value()); !opened) {
        engine::Log::Warning("store page not opened: " + opened.error().message);
        return opened;
    }
    return Success();
}

}  // namespace varn
