// Renderer: draws an App's node tree with SDL2's 2D renderer, into a window or offscreen.
//
// What is drawn: every scene in load order (the persistent scene last, on top); in each, the
// nodes whose own active flag is set, children after their parent in sibling order; on each
// node its enabled Image (sprite by asset path, tinted; a filled rectangle in its colour when
// it has no sprite or the sprite cannot be read; `Filled` images only their fill, radial fills
// about the centre, edge or corner), Label (rich-text runs, wrap, alignment, margins, auto
// size) and InputField (its text or placeholder, and a caret while focused). Rectangles come
// from the engine's own placement (Node::PlaceIn), so what is drawn is what taps hit.
// GroupOpacity multiplies alpha down the tree; a node's z rotation turns it and its subtree
// about its pivot; a ScrollView clips its subtree to its viewport (while unrotated).
//
// The App's screen (540 x 960 by default) is scaled to fit the output and letterboxed;
// WindowToScreen() maps a window point back to screen pixels for Input. Text is rendered at
// the output's resolution, so it stays sharp in a large window.
//
// Offscreen (RendererOptions::offscreen): SDL's offscreen video driver and the software
// renderer, the same drawing code; SavePNG() writes what the last Draw() produced.
// Sliced images with a border draw as nine pieces: the corners at borderScale layout units per
// sprite pixel (scaled with the node), the edges stretched along their length, the centre both
// ways; in a box smaller than its borders the borders shrink in proportion.
//
// The software renderer (the offscreen one) blends every pixel on the CPU, so it keeps work
// between frames without changing the picture: sprites and sliced images are drawn from copies
// made once at their size on screen, a tint held for two frames is multiplied into a copy of
// its own, opaque copies are plain copies in the window's format, large translucent fills are
// blended from a one-colour copy, and the frame's background (its fill and the copies and fills
// drawn before anything else) is a snapshot while it stays the same. Copies not drawn for 120
// frames are let go.
// Limits: Tiled images are drawn as Simple ones, and so are Sliced images without a border;
// `<sprite=N>` runs leave a gap (labels have no sprite sheets). One renderer per window; the
// SDL video subsystem is initialised for the renderer's life.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/Result.h"
#include "engine/core/Color.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Vector.h"
#include "engine/render/CopyKeys.h"

namespace engine {
class App;
class Image;
class InputField;
class SpriteRenderer;
class VectorAnimationPlayer;
class Label;
class Node;
}  // namespace engine

namespace engine::render {

class TextRenderer;

inline constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kDefaultBoldFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct RendererOptions {
    int width = 540;
    int height = 960;
    std::string title = "Varn";
    bool offscreen = false;
    bool resizable = true;
    std::filesystem::path font = kDefaultFont;
    std::filesystem::path boldFont = kDefaultBoldFont;
    // Behind the screen's own nodes; the letterbox bars are black.
    Color background{0.06f, 0.11f, 0.09f, 1};
};

struct FrameStats {
    int nodes = 0;      // nodes visited
    int drawCalls = 0;  // SDL draw calls issued
};

class Renderer {
  public:
    // Fails with a message that says what is missing (no display, no font, ...).
    static varn::Result<std::unique_ptr<Renderer>> Create(const RendererOptions& options);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Clears the output and draws the App's scenes. Does not present.
    void Draw(App& app);
    void Present();
    // Writes the output of the last Draw() (call it before Present()) as a PNG; the file
    // appears whole or not at all.
    varn::Status SavePNG(const std::filesystem::path& path);

    // A point in window coordinates (as mouse events give them) in the screen pixels of an
    // App of this screen size; nothing when it falls in a letterbox bar.
    std::optional<Vector2> WindowToScreen(Vector2 windowPoint, Vector2 screenSize) const;

    SDL_Window* window() const { return _window; }
    SDL_Renderer* sdlRenderer() const { return _renderer; }
    Vector2 outputSize() const;
    bool offscreen() const { return _options.offscreen; }
    const FrameStats& lastFrame() const { return _stats; }
    TextRenderer& text() { return *_text; }

  private:
    struct Affine {
        // x' = a x + c y + e, y' = b x + d y + f
        float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
        Vector2 Apply(Vector2 p) const { return {a * p.x + c * p.y + e, b * p.x + d * p.y + f}; }
        Affine Then(const Affine& inner) const;  // this * inner
        bool axisAligned() const { return b == 0 && c == 0 && a > 0 && d > 0; }
        float scale() const;
    };
    struct Sprite {
        SDL_Texture* texture = nullptr;
        SDL_Surface* pixels = nullptr;  // kept for resized copies (software renderer only)
        int width = 0;
        int height = 0;
    };
    // A copy made for the software renderer at the size on screen, so it is drawn one to one.
    struct Resized {
        SDL_Texture* texture = nullptr;
        bool opaque = false;  // every pixel fully opaque
        std::uint64_t lastUsed = 0;
    };
    // What a copy is made from: the sprite's pixels, or the sprite with a tint multiplied in.
    struct CopySource {
        SDL_Surface* pixels = nullptr;
        SourceKey key;        // the sprite, and the tint when it is multiplied in
        bool tinted = false;  // drawn without modulation
    };
    struct TintedSprite {
        SDL_Surface* pixels = nullptr;
        std::uint64_t lastUsed = 0;
    };
    using Copy = std::pair<const CopyKey, Resized>;

    explicit Renderer(const RendererOptions& options);
    varn::Status Open();

    void DrawNode(App& app, const Node& node, const WorldRect& parent, const Affine& m, float alpha);
    void DrawImage(App& app, const Image& image, const Rect& box, Vector2 nodeScale, const Affine& m,
                   float alpha);
    // The nine pieces of a Sliced image with a border; `corners` are the box's left, bottom,
    // right and top borders in box units, already shrunk to fit.
    void DrawSliced(const std::string& name, const Sprite& sprite, const Image& image, const Rect& box,
                    const Vector4& corners, SDL_Color tint, const Affine& m);
    // The software renderer's copy of a sliced image composed at its size on screen.
    Copy* ComposedSlices(const CopySource& from, const Sprite& sprite, const Vector4& sourceBorder,
                         const Rect& box, const Vector4& corners, const Affine& m);
    // A new copy: BeginCopy() gives a W x H ARGB8888 texture (or null) and a surface to draw it
    // on; FinishCopy() keeps it under `key` (an opaque one in the window's format), or remembers
    // that it could not be made when `ok` is false.
    SDL_Surface* BeginCopy(int w, int h, SDL_Texture** texture);
    Copy* FinishCopy(const CopyKey& key, SDL_Texture* texture, bool ok);
    // The software renderer blends a plain copy several times faster than a colour- or
    // alpha-modulated one and copies an opaque one outright. So a tint the sprite also had in the
    // last frame is multiplied into the sprite once and its copies are made from that (even
    // while the size animates); a tint that changes every frame (a fade) is drawn modulated
    // instead of being multiplied in again each frame.
    CopySource SourceFor(const std::string& name, const Sprite& sprite, SDL_Color tint);
    void DrawCopy(Copy& copy, bool tinted, const Rect& box, SDL_Color tint, const Affine& m);
    // A texture of `pixels`; an opaque one in the window's own format, which is copied fastest.
    SDL_Texture* CopyTexture(SDL_Surface* pixels, bool opaque);
    void DrawLabel(App& app, const Label& label, const Rect& box, const WorldRect& placed, const Affine& m,
                   float alpha);
    void DrawSpriteRenderer(App& app, const SpriteRenderer& renderer, const Rect& box, const Affine& m,
                            float alpha);
    void DrawVectorFrame(const VectorAnimationPlayer& player, const Rect& box, const Affine& m, float alpha);
    void DrawInputField(App& app, const InputField& field, const Rect& box, const WorldRect& placed,
                        const Affine& m, float alpha);
    void DrawQuad(SDL_Texture* texture, const Rect& box, SDL_Color tint, const Affine& m);
    void DrawTriangles(SDL_Texture* texture, const std::vector<SDL_Vertex>& vertices);
    // A large translucent fill for the software renderer: a copy of one colour blended with
    // its alpha costs about half what blending a fill rectangle does.
    SDL_Texture* SolidColor(const SDL_FRect& dst, SDL_Color color);
    const Sprite* LoadSprite(App& app, const std::string& name);
    // The software renderer scales and blends per pixel every frame; a sprite is drawn from a
    // copy resized once to its size on screen.
    Copy* ResizedSprite(const CopySource& from, const Sprite& sprite, const Rect& box, const Affine& m);
    // The background of a frame: its fill and the plain copies and fills drawn before anything
    // else (the felt, an overlay, a table) are the same frame after frame. The software renderer holds them
    // back; when they match the last frame's, a snapshot of what they drew is copied in their place, else
    // they are drawn (and a snapshot taken once they have been the same twice).
    // `copy` names what `texture` is; none for a fill in `tint`.
    bool HoldBack(const CopyKey* copy, SDL_Texture* texture, const Rect& box, const Affine& m,
                  SDL_Color tint = {255, 255, 255, 255});
    void EndBackground();
    bool PushClip(const Rect& box, const Affine& m);
    void PopClip();

    RendererOptions _options;
    SDL_Window* _window = nullptr;
    SDL_Renderer* _renderer = nullptr;
    bool _videoStarted = false;
    bool _ttfStarted = false;
    std::unique_ptr<TextRenderer> _text;
    std::unordered_map<std::string, Sprite> _sprites;
    std::unordered_map<CopyKey, Resized, KeyHash> _resized;
    std::unordered_map<SourceKey, std::uint64_t, KeyHash> _tintsSeen;  // sprite and tint -> last frame drawn
    std::unordered_map<SourceKey, TintedSprite, KeyHash> _tintedSprites;
    bool _software = false;
    std::uint64_t _frame = 0;
    std::vector<SDL_Rect> _clips;
    float _screenHeight = 0;
    struct HeldCopy {
        SDL_Texture* texture = nullptr;  // none: a fill in the tint
        Rect box;
        Affine m;
        SDL_Color tint{255, 255, 255, 255};
    };
    bool _background = false;  // still drawing the frame's background
    SDL_FRect _area{};
    SDL_Color _backgroundColor{};
    std::vector<HeldCopy> _held;
    BackgroundKey _backgroundKey;      // this frame's background so far
    BackgroundKey _lastBackgroundKey;  // the last frame's
    std::optional<BackgroundKey> _snapshotKey;
    SDL_Texture* _snapshot = nullptr;
    FrameStats _stats;
};

}  // namespace engine::render
