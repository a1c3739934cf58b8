// IsValidUtf8: whether a byte string is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). JSON text must be UTF-8, so the platform files check before writing.
#pragma once

#include <string_view>

namespace engine {

bool IsValidUtf8(std::string_view text);

}  // namespace engine
