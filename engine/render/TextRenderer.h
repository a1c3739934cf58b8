// TextRenderer: turns a label's rich-text runs into one texture with SDL2_ttf: runs in their
// own size, colour and weight, line breaks, word wrap within a width (a word wider than the
// line is broken between characters), each line aligned left, centre or right, mixed sizes on
// one baseline. `<sprite=N>` runs keep an em-wide gap (labels have no sprite sheets yet).
//
// Textures are cached by everything that shapes them (text, sizes in pixels, colours, width,
// alignment), so a static screen renders no text at all after its first frame. Entries that
// have not been used for `kKeepFrames` frames are freed at EndFrame(). Fonts are opened once
// per (file, pixel size, style). Not thread-safe; lives and dies with its SDL renderer.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/Result.h"
#include "engine/core/Color.h"
#include "engine/ui/RichText.h"

namespace engine::render {

enum class TextAlign { Left, Center, Right };

struct TextRequest {
    const std::vector<TextRun>* runs = nullptr;
    float pixelSize = 24;  // the label's size in output pixels
    float pixelScale = 1;  // output pixels per layout unit, for <size=N> runs
    Color color = Color::Black();
    bool bold = false;
    bool italic = false;
    TextAlign align = TextAlign::Center;
    float maxWidth = 0;  // pixels; 0 or less: no wrapping
    // Auto size: above 0, the text shrinks (down to a fifth) until it fits this box without
    // splitting a word across lines.
    float fitWidth = 0;
    float fitHeight = 0;
    std::filesystem::path font;  // empty: the renderer's default fonts
};

struct TextBlock {
    SDL_Texture* texture = nullptr;  // null when the text draws nothing
    int width = 0;
    int height = 0;
};

class TextRenderer {
  public:
    static constexpr std::uint64_t kKeepFrames = 120;

    TextRenderer(SDL_Renderer* renderer, std::filesystem::path regular, std::filesystem::path bold);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // Opens the default fonts once, so that a missing font file is a clear error at start.
    varn::Status Check();

    const TextBlock& Render(const TextRequest& request);
    void EndFrame();
    // The width in pixels of plain text in the default font (for an input field's caret).
    int MeasureWidth(const std::string& text, float pixelSize, bool bold = false);

    std::size_t cachedTextures() const { return _cache.size(); }
    std::uint64_t renderedTextures() const { return _renders; }

  private:
    struct Piece {
        std::string text;
        TTF_Font* font = nullptr;
        SDL_Color color{};
        int width = 0;
        bool space = false;
        bool gap = false;  // a sprite placeholder
    };
    struct Line {
        std::vector<Piece> pieces;
        int width = 0;
        int ascent = 0;
        int height = 0;
    };
    struct Entry {
        TextBlock block;
        std::uint64_t lastUsed = 0;
    };

    TTF_Font* Font(const std::filesystem::path& file, int pixels, bool bold, bool italic);
    // `splitWord`, when given, is set when a word wider than a line had to be broken.
    std::vector<Line> Layout(const TextRequest& request, float scale, bool* splitWord = nullptr);
    static std::string Key(const TextRequest& request);

    SDL_Renderer* _renderer;
    std::filesystem::path _regular;
    std::filesystem::path _bold;
    std::map<std::tuple<std::string, int, int>, TTF_Font*> _fonts;
    std::unordered_map<std::string, Entry> _cache;
    std::uint64_t _frame = 0;
    std::uint64_t _renders = 0;
    TextBlock _empty;
};

}  // namespace engine::render
