// Error codes of the platform services (settings store, resources, device services,
// localization). They travel in varn::Error::code; the message always names the file or the
// resource involved and says what to do about it.
#pragma once

#include <string>

#include "base/Result.h"

namespace engine {

enum class PlatformError : int {
    NotFound = 1,     // a file or resource that does not exist
    InvalidArgument,  // a name, address or value the caller must fix
    Io,               // the operating system refused a read, write or launch
    Damaged,          // a file exists but its contents are not what it must hold
};

inline varn::Error MakePlatformError(PlatformError code, std::string message) {
    return varn::Error{static_cast<int>(code), std::move(message)};
}

}  // namespace engine
