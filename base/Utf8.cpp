/*
 * Walks UTF-8 with one strict decoder, Next, which judges the sequence at a byte offset and
 * returns a Step of length 1 or more, so the loops in IsValid, Repair and Decode keep moving
 * forward. Encoding goes the other way through Append, one code point at a time. Count and
 * Truncate do not decode: they only tell continuation bytes from the rest, so they also give an
 * answer for ill-formed text.
 */
#include "base/Utf8.h"

#include <cstdint>

namespace varn::utf8 {

// Requires i < text.size(), since the lead byte is read unchecked. The lead fixes how many bytes
// must follow and supplies the top bits; each further byte adds six. E2 82 AC gives 0x2, then
// 0x82, then 0x20AC.
Step Next(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t need = 0;
    char32_t cp = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1, cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, cp = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // no overlongs
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3, cp = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;   // no overlongs
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {};
    }
    // Starts at length 1, so a byte that does not fit is left for the next step to examine as a
    // possible lead. F0 9F 41 gives length 2, and the walk resumes at 41.
    Step bad;
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= text.size()) return bad;
        const std::uint8_t b = byte(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return bad;
        cp = (cp << 6) | (b & 0x3Fu);
        bad.length = k + 1;  // the prefix so far is the start of a well-formed sequence
    }
    return {cp, need + 1, true};
}

bool IsValid(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const Step s = Next(text, i);
        if (!s.wellFormed) return false;
        i += s.length;
    }
    return true;
}

std::string Repair(std::string_view text) {
    std::string out;
    std::size_t copiedUpTo = 0;  // valid runs are copied lazily: the common case does no work
    bool repaired = false;
    for (std::size_t i = 0; i < text.size();) {
        const Step s = Next(text, i);
        if (!s.wellFormed) {
            if (!repaired) out.reserve(text.size() + 8);
            repaired = true;
            // Flushes the good run before this subpart; the run is empty when two ill-formed
            // subparts touch.
            out.append(text.substr(copiedUpTo, i - copiedUpTo));
            out.append(kReplacement);
            copiedUpTo = i + s.length;
        }
        i += s.length;
    }
    if (!repaired) return std::string(text);
    out.append(text.substr(copiedUpTo));
    return out;
}

std::u32string Decode(std::string_view text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        const Step s = Next(text, i);
        if (s.wellFormed) out.push_back(s.codePoint);
        i += s.length;
    }
    return out;
}

void Append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Encode(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t cp : codePoints) Append(out, cp);
    return out;
}

std::size_t Count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += IsContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return n;
}

std::string_view Truncate(std::string_view text, std::size_t maxCharacters) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsContinuation(static_cast<unsigned char>(text[i]))) continue;
        // Compares the count before this lead byte, so the cut falls where the first surplus
        // character starts: "abc" with a limit of 2 is cut at offset 2.
        if (characters++ == maxCharacters) return text.substr(0, i);
    }
    return text;
}

}  // namespace varn::utf8
