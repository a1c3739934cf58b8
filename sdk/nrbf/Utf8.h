// UTF-8 repair for strings crossing the stream boundary.
//
// The peers' runtime encodes and decodes stream strings with replacement: every ill-formed
// sequence becomes U+FFFD. We do the same on both sides, so a string we read is always valid
// UTF-8 (safe to measure, cut and draw) and what we write is what a peer would have written.
// Ill-formed means anything outside the well-formed byte sequences of Unicode (overlongs,
// surrogates, values above U+10FFFF, stray or missing continuation bytes); each maximal ill-formed
// subpart becomes one U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace varn::nrbf {

// `text` itself when it is valid UTF-8, else a copy with each ill-formed subpart replaced.
std::string ToWellFormedUtf8(std::string_view text);

}  // namespace varn::nrbf
