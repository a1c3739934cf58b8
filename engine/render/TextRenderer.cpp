/*
 * Turns rich-text runs into one cached texture per distinct request. Render rounds the box, builds
 * a key and, on a miss, has Layout cut the runs into lines of measured pieces, shrinks them when a
 * fit height is set, and blits the glyphs onto a surface that becomes the texture. Font supplies
 * the faces and keeps them open until destruction. EndFrame advances the frame count that dates
 * cache entries and drops stale ones, so a returned block should be used before that call.
 */
#include "engine/render/TextRenderer.h"

#include <algorithm>
#include <cmath>

#include "base/Utf8.h"
#include "engine/core/Log.h"

namespace engine::render {

namespace {

constexpr int kMaxPixels = 400;
// Caps both sides of a block; text reaching past it is clipped by the blit.
constexpr int kMaxTexture = 4096;

// Out-of-range channels are clamped before scaling, so the cast to Uint8 cannot wrap; 0.5 becomes
// 127.5 and rounds to 128.
SDL_Color ToSdl(const Color& c) {
    auto channel = [](float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

int Measure(TTF_Font* font, const std::string& text) {
    int w = 0;
    int h = 0;
    if (text.empty() || TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0) return 0;
    return w;
}

}  // namespace

TextRenderer::TextRenderer(SDL_Renderer* renderer, std::filesystem::path regular, std::filesystem::path bold)
    : _renderer(renderer), _regular(std::move(regular)), _bold(std::move(bold)) {}

// Must run while the SDL renderer and SDL_ttf are still up, because it destroys textures and
// closes fonts. A null font is a remembered failure and is skipped.
TextRenderer::~TextRenderer() {
    for (auto& [key, entry] : _cache)
        if (entry.block.texture) SDL_DestroyTexture(entry.block.texture);
    for (auto& [key, font] : _fonts)
        if (font) TTF_CloseFont(font);
}

varn::Status TextRenderer::Check() {
    for (const auto& [file, bold] : {std::pair{_regular, false}, std::pair{_bold, true}}) {
        if (!Font(file, 24, bold, false))
            return varn::Status::Fail(1, "cannot open the font " + file.string() + ": " + TTF_GetError());
    }
    return varn::Success();
}

// With no file, or either default file, the bold flag alone picks the face. Any other file that
// fails to open falls back to the default; that inner call passes an empty path, which counts as
// default, so the recursion stops after one step.
TTF_Font* TextRenderer::Font(const std::filesystem::path& file, int pixels, bool bold, bool italic) {
    pixels = std::clamp(pixels, 1, kMaxPixels);
    // The default bold face has its own file; another font is emboldened by the library.
    const bool defaultFont = file.empty() || file == _regular || file == _bold;
    const std::filesystem::path path = defaultFont ? (bold ? _bold : _regular) : file;
    const int style = (bold && !defaultFont ? TTF_STYLE_BOLD : 0) | (italic ? TTF_STYLE_ITALIC : 0);
    const auto key = std::tuple{path.string(), pixels, style};
    // The condition groups as (found font or default) ? entry : fallback, so a remembered failure
    // of a custom file goes straight to the default, without a second warning.
    if (auto it = _fonts.find(key); it != _fonts.end())
        return it->second || defaultFont ? it->second : Font({}, pixels, bold, italic);
    TTF_Font* font = TTF_OpenFont(path.c_str(), pixels);
    if (font) TTF_SetFontStyle(font, style);
    _fonts[key] = font;  // a failure is remembered too, so the file is tried once
    if (!font && !defaultFont) {
        Log::Warning("render: cannot open the font " + path.string() +
                     ", using the default: " + TTF_GetError());
        return Font({}, pixels, bold, italic);
    }
    return font;
}

// The scale shrinks the fonts but not maxWidth, so a smaller scale fits more words on a line.
// There is at least one line in the result, and splitWord reports whether a word had to be cut.
std::vector<TextRenderer::Line> TextRenderer::Layout(const TextRequest& request, float scale,
                                                     bool* splitWord) {
    if (splitWord) *splitWord = false;
    std::vector<Line> lines(1);
    TTF_Font* baseFont = Font(request.font, static_cast<int>(std::lround(request.pixelSize * scale)),
                              request.bold, request.italic);
    // Zero or less turns wrapping off.
    const int maxWidth = static_cast<int>(std::floor(request.maxWidth));
    auto closeLine = [&](bool wrapped) {
        Line& line = lines.back();
        // Spaces at a wrap point are dropped so they don't count in the width used for alignment;
        // a hard line break keeps them.
        if (wrapped)
            while (!line.pieces.empty() && line.pieces.back().space) {
                line.width -= line.pieces.back().width;
                line.pieces.pop_back();
            }
        lines.emplace_back();
    };
    auto add = [&](Piece piece) {
        Line& line = lines.back();
        // While wrapping, spaces that would open any line but the first are dropped, so a wrapped
        // line starts flush.
        if (piece.space && line.pieces.empty() && lines.size() > 1 && line.width == 0 && maxWidth > 0) return;
        line.width += piece.width;
        if (piece.font) {
            // The tallest piece sets the line's ascent and height, which lets mixed sizes share a
            // baseline.
            line.ascent = std::max(line.ascent, TTF_FontAscent(piece.font));
            line.height = std::max(line.height, TTF_FontLineSkip(piece.font));
        }
        line.pieces.push_back(std::move(piece));
    };
    // Reads the line that is last at the time of the call, so the answer for the same width can
    // change after closeLine.
    auto fits = [&](int width) { return maxWidth <= 0 || lines.back().width + width <= maxWidth; };

    for (const TextRun& run : *request.runs) {
        if (run.kind == TextRun::Kind::LineBreak) {
            closeLine(false);
            continue;
        }
        // A run's own size still needs pixelScale, while the request's pixelSize is used as it
        // stands.
        const float size = run.size ? *run.size * request.pixelScale : request.pixelSize;
        TTF_Font* font = Font(request.font, static_cast<int>(std::lround(size * scale)),
                              request.bold || run.bold, request.italic);
        if (!font) continue;
        const SDL_Color color = ToSdl(run.color.value_or(request.color));
        if (run.kind == TextRun::Kind::Sprite) {
            // The gap left for a sprite is as wide as the font is high.
            Piece gap{{}, font, color, TTF_FontHeight(font), false, true};
            if (!fits(gap.width) && !lines.back().pieces.empty()) closeLine(true);
            add(std::move(gap));
            continue;
        }
        const std::string& text = run.text;
        std::size_t i = 0;
        while (i < text.size()) {
            const bool space = text[i] == ' ' || text[i] == '\t';
            std::size_t j = i;
            while (j < text.size() && (text[j] == ' ' || text[j] == '\t') == space) ++j;
            std::string token = text.substr(i, j - i);
            i = j;
            if (space) {
                // Spaces are added without a fit check; if they overflow, the next word wraps and
                // closeLine trims them.
                add({token, font, color, Measure(font, token), true, false});
                continue;
            }
            int width = Measure(font, token);
            // With maxWidth 100 and 70 used, a 40 wide word makes 110 and moves down; the second
            // check then asks the fresh line, where 40 fits.
            if (!fits(width) && !lines.back().pieces.empty()) closeLine(true);
            if (fits(width)) {
                add({std::move(token), font, color, width, false, false});
                continue;
            }
            // Wider than a whole line: break between characters.
            if (splitWord) *splitWord = true;
            std::string part;
            for (std::size_t k = 0; k < token.size();) {
                const std::size_t n = varn::utf8::Next(token, k).length;
                std::string next = part + token.substr(k, n);
                // The whole part is measured again with each character, since kerning can make its
                // width differ from the sum. The first character is taken even if it is too wide,
                // so the loop always advances.
                if (!part.empty() && !fits(Measure(font, next))) {
                    add({part, font, color, Measure(font, part), false, false});
                    closeLine(true);
                    next = token.substr(k, n);
                }
                part = std::move(next);
                k += n;
            }
            // The remainder stays on the open line, and following text continues after it.
            if (!part.empty()) add({part, font, color, Measure(font, part), false, false});
        }
    }
    for (Line& line : lines) {
        // A line without pieces, such as a blank one between two breaks, takes the base font's
        // height instead of collapsing to zero.
        if (line.height == 0 && baseFont) {
            line.ascent = TTF_FontAscent(baseFont);
            line.height = TTF_FontLineSkip(baseFont);
        }
    }
    return lines;
}

// Whatever changes the picture has to be in the key, or two different texts would share a texture.
std::string TextRenderer::Key(const TextRequest& r) {
    std::string key;
    key.reserve(64);
    auto num = [&](float v) {
        key += std::to_string(std::lround(v * 16));
        key += '|';
    };
    auto color = [&](const Color& c) {
        const SDL_Color s = ToSdl(c);
        key += std::to_string((s.r << 24) | (s.g << 16) | (s.b << 8) | s.a);
        key += '|';
    };
    // Sizes count in whole pixels (fonts open at whole sizes), so a label whose scale is
    // animated renders again only when a size really changes.
    auto px = [&](float v) {
        key += std::to_string(std::lround(v));
        key += '|';
    };
    px(r.pixelSize);
    color(r.color);
    // Packs three settings into one character: bold adds 1, italic 2 and the alignment value times
    // 4, so bold italic with alignment value 1 gives '7'.
    key += char('0' + r.bold + 2 * r.italic + 4 * static_cast<int>(r.align));
    px(r.maxWidth);
    px(r.fitWidth);
    px(r.fitHeight);
    key += r.font.string();
    for (const TextRun& run : *r.runs) {
        // Control characters mark where a run and its text begin, keeping neighbouring runs apart
        // in the key.
        key += '\x1f';
        key += char('0' + static_cast<int>(run.kind) + 4 * run.bold);
        if (run.size) px(*run.size * r.pixelScale);
        if (run.color) color(*run.color);
        if (run.kind == TextRun::Kind::Sprite) num(static_cast<float>(run.sprite));
        key += '\x1e';
        key += run.text;
    }
    return key;
}

const TextBlock& TextRenderer::Render(const TextRequest& asked) {
    if (!asked.runs || asked.runs->empty()) return _empty;
    // Boxes count in steps of a few pixels for the same reason; wrapping is laid out in the
    // stepped width, so the cached picture is exactly what the key says.
    TextRequest request = asked;
    // 103 becomes 100, and 3 becomes 1 rather than 0, because zero means no limit; zero and
    // negative values pass unchanged.
    auto step = [](float v) { return v > 0 ? std::max(1.0f, std::floor(v / 4) * 4) : v; };
    request.maxWidth = step(asked.maxWidth);
    request.fitWidth = step(asked.fitWidth);
    request.fitHeight = step(asked.fitHeight);
    std::string key = Key(request);
    if (auto it = _cache.find(key); it != _cache.end()) {
        it->second.lastUsed = _frame;
        return it->second.block;
    }
    float scale = 1;
    bool splitWord = false;
    std::vector<Line> lines = Layout(request, scale, &splitWord);
    auto extent = [&lines] {
        int width = 0;
        int height = 0;
        for (const Line& line : lines) {
            width = std::max(width, line.width);
            height += line.height;
        }
        return std::pair{width, height};
    };
    // Shrinking happens only with a fit height; a fit width alone does nothing.
    if (request.fitHeight > 0) {
        for (;;) {
            const auto [width, height] = extent();
            // A word cut in two ("team-buildin" / "g") reads as a typo: shrink until it fits whole.
            const bool fitsBox = height <= request.fitHeight &&
                                 (request.fitWidth <= 0 || width <= request.fitWidth) && !splitWord;
            if (fitsBox || scale <= 0.2f) break;
            // Fonts round to whole pixels, so a step may change nothing: 20 px becomes 19 at 0.95,
            // but 8 px gives 7.6 and stays 8. The loop stops around 0.2 even if the text still
            // doesn't fit.
            scale -= 0.05f;
            lines = Layout(request, scale, &splitWord);
        }
    }
    const auto [width, height] = extent();
    Entry entry;
    entry.lastUsed = _frame;
    entry.block.width = std::min(width, kMaxTexture);
    entry.block.height = std::min(height, kMaxTexture);
    // Text made only of spaces and gaps gets a size but no texture, so callers must handle a null
    // texture.
    bool visible = false;
    for (const Line& line : lines)
        for (const Piece& piece : line.pieces) visible = visible || (!piece.space && !piece.gap);
    if (visible && entry.block.width > 0 && entry.block.height > 0) {
        SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, entry.block.width, entry.block.height, 32,
                                                             SDL_PIXELFORMAT_ARGB8888);
        if (target) {
            SDL_FillRect(target, nullptr, 0);
            int y = 0;
            for (const Line& line : lines) {
                int x = 0;
                // A line wider than the capped block gets a negative x here, and the blit cuts
                // what falls outside.
                if (request.align == TextAlign::Center) x = (entry.block.width - line.width) / 2;
                if (request.align == TextAlign::Right) x = entry.block.width - line.width;
                for (const Piece& piece : line.pieces) {
                    if (!piece.space && !piece.gap && !piece.text.empty()) {
                        if (SDL_Surface* glyphs =
                                TTF_RenderUTF8_Blended(piece.font, piece.text.c_str(), piece.color)) {
                            // Words never overlap, so a plain copy keeps the glyphs' own alpha.
                            SDL_SetSurfaceBlendMode(glyphs, SDL_BLENDMODE_NONE);
                            // Lowers smaller glyphs onto the shared baseline: with a line ascent
                            // of 30 and a piece ascent of 18, the piece starts 12 pixels down.
                            SDL_Rect at{x, y + line.ascent - TTF_FontAscent(piece.font), glyphs->w,
                                        glyphs->h};
                            SDL_BlitSurface(glyphs, nullptr, target, &at);
                            SDL_FreeSurface(glyphs);
                        }
                    }
                    // Spaces and gaps draw nothing but still advance x.
                    x += piece.width;
                }
                y += line.height;
            }
            entry.block.texture = SDL_CreateTextureFromSurface(_renderer, target);
            if (entry.block.texture) SDL_SetTextureBlendMode(entry.block.texture, SDL_BLENDMODE_BLEND);
            SDL_FreeSurface(target);
            ++_renders;
        }
    }
    // Stored even when no texture could be made, so a failure isn't retried until the entry is
    // dropped.
    auto [it, inserted] = _cache.emplace(std::move(key), entry);
    return it->second.block;
}

// Gives the width on one line in the default face, unwrapped and uncached; 0 if the font is
// unavailable.
int TextRenderer::MeasureWidth(const std::string& text, float pixelSize, bool bold) {
    TTF_Font* font = Font({}, static_cast<int>(std::lround(pixelSize)), bold, false);
    return font ? Measure(font, text) : 0;
}

// Call once per frame. The sweep runs every 60th frame, so an entry can outlive kKeepFrames until
// the next sweep.
void TextRenderer::EndFrame() {
    ++_frame;
    if (_frame % 60 != 0) return;
    for (auto it = _cache.begin(); it != _cache.end();) {
        if (_frame - it->second.lastUsed > kKeepFrames) {
            if (it->second.block.texture) SDL_DestroyTexture(it->second.block.texture);
            it = _cache.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace engine::render
