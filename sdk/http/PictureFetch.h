// FetchPicture: downloads one picture over http:// or https:// for the game to show (the
// cross-promotion banner). What comes back is outside input, so it is checked before anyone
// decodes it: status 200, a Content-Type of image/png or image/jpeg, bytes that start as that
// type does, and no more than maxBytes (refused from the Content-Length when it says so, and
// cut off while reading when it does not). Redirects are not followed. Blocking: call it from
// a worker thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/Result.h"

namespace varn::http {

struct PictureLimits {
    std::size_t maxBytes = 1024 * 1024;
    int timeoutMs = 5000;
};

struct Picture {
    std::string bytes;
    std::string extension;  // ".png" or ".jpg"
};

Result<Picture> FetchPicture(std::string_view url, const PictureLimits& limits = {});

// A small JSON answer (a store lookup) by GET, under the same address rules and size limit:
// status 200 and a body that parses as JSON.
Result<nlohmann::json> FetchJson(std::string_view url, const PictureLimits& limits = {});

}  // namespace varn::http
