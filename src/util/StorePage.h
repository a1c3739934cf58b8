// StorePage: the app store's details page of an app, opened with the device's browser. The
// page's address is the skin's setting `storeDetailsURL`; the app's package id is its "id"
// query value. A package id that comes from the title data is outside input, so it must have the
// form of a package id (dot-separated names of letters, digits and underscores, each starting
// with a letter) before it goes into an address: nothing else can reach the browser.
#pragma once

#include <string>
#include <string_view>

#include "base/Result.h"

namespace engine {
class App;
}

namespace varn {

class StorePage {
  public:
    static bool IsPackageId(std::string_view packageId);
    // `base` with "?id=" + the package id ("&id=" when it has a query already).
    static Result<std::string> DetailsAddress(std::string_view base, std::string_view packageId);
    // Opens the details page of `packageId` with the current skin's store address; a refused
    // id or address is logged and nothing opens.
    static Status Open(engine::App& app, std::string_view packageId);
};

}  // namespace varn
