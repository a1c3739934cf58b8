// Date-time texts of the backend's answers: ISO 8601 in UTC with seven fractional digits and
// "Z" (2021-03-05T14:07:09.1234567Z), the form the game parses for its daily-reward times.
// Milliseconds since the Unix epoch in, text out; the last four fractional digits are zeros.
#pragma once

#include <cstdint>
#include <string>

namespace varn::backend {

std::string FormatUtcDateTime(int64_t unixMs);

}  // namespace varn::backend
