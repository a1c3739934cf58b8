/*
 * Draws the nodes of the app's scenes through SDL, scaled evenly to fit the output and centred in
 * it, and can save the picture as a PNG. Draw walks the tree depth first, handing down a placed
 * rectangle, an affine transform and an opacity, which the component methods turn into quads or
 * triangle lists. With SDL's software renderer a layer of caches sits in between: sprites are
 * tinted, resized or composed once on the CPU, and the first run of simple pieces is held back so
 * that an unchanged background can come from one snapshot. Whatever draws directly has to call
 * EndBackground first, or the held pieces would land on top of it.
 */
#include "engine/render/Renderer.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <system_error>

#include "base/Utf8.h"
#include "engine/app/App.h"
#include "engine/core/Log.h"
#include "engine/core/Node.h"
#include "engine/core/Scene.h"
#include "engine/platform/Resources.h"
#include "engine/render/FillShape.h"
#include "engine/render/TextRenderer.h"
#include "engine/ui/GroupOpacity.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScrollView.h"
#include "engine/ui/SpriteRenderer.h"
#include "engine/ui/VectorAnimationPlayer.h"

namespace engine::render {

namespace {

// The clamp keeps the cast within a byte: 1.2 gives 255, and 0.5 gives 127.5, which lround takes
// to 128.
Uint8 Channel(float v) {
    return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
}

// The opacity is multiplied in before rounding, so a product below about 0.002 becomes alpha 0,
// which the callers take as nothing to draw.
SDL_Color Tint(const Color& c, float alpha) {
    return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a * alpha)};
}

// Horizontal and vertical thirds of the nine alignments.
int Column(TextAlignment a) {
    // Relies on the enum running row by row with three values to a row: value 5 gives column 2
    // here and row 1 in Row.
    return static_cast<int>(a) % 3;
}
int Row(TextAlignment a) {
    return static_cast<int>(a) / 3;
}

// The pitch counts bytes, so the row offset is added before the cast to 32-bit pixels. The surface
// must have 32 bits a pixel, and x and y must lie inside it.
Uint32 PixelAt(const SDL_Surface* s, int x, int y) {
    return reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) +
                                           static_cast<std::ptrdiff_t>(y) * s->pitch)[x];
}

// Stretching a piece of one colour, or one whose rows (or columns) each hold one colour along
// the way it stretches, gives those colours again: such a piece is filled instead of filtered.
// The pieces of a rounded panel (its centre and edges) are all like this. Both surfaces are
// ARGB8888.
bool FillFlatPiece(SDL_Surface* from, const SDL_Rect& src, SDL_Surface* to, const SDL_Rect& dst) {
    // Compares with the first pixel of the row, so a piece one pixel wide counts as flat in its
    // rows.
    auto rowFlat = [&](int y) {
        for (int x = src.x + 1; x < src.x + src.w; ++x)
            if (PixelAt(from, x, y) != PixelAt(from, src.x, y)) return false;
        return true;
    };
    auto columnFlat = [&](int x) {
        for (int y = src.y + 1; y < src.y + src.h; ++y)
            if (PixelAt(from, x, y) != PixelAt(from, x, src.y)) return false;
        return true;
    };
    // Both scans stop at the first mismatch, so a detailed piece usually costs a few comparisons
    // before it goes to the filter.
    bool rows = true;
    for (int y = src.y; y < src.y + src.h && rows; ++y) rows = rowFlat(y);
    bool columns = true;
    for (int x = src.x; x < src.x + src.w && columns; ++x) columns = columnFlat(x);
    // One colour throughout: the fill writes the pixel value as it is, alpha included, without
    // blending.
    if (rows && columns) return SDL_FillRect(to, &dst, PixelAt(from, src.x, src.y)) == 0;
    auto rowOf = [](SDL_Surface* s, int y) {
        return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) +
                                         static_cast<std::ptrdiff_t>(y) * s->pitch);
    };
    if (rows) {
        // One column stretched down, then each of its pixels spread along its row.
        const SDL_Rect column{src.x, src.y, 1, src.h};
        const SDL_Rect into{dst.x, dst.y, 1, dst.h};
        if (dst.h == src.h) {
            // Without this the blit would blend a translucent pixel over what the target holds
            // instead of copying its alpha.
            SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
            if (SDL_BlitSurface(from, &column, to, const_cast<SDL_Rect*>(&into)) != 0) return false;
        } else if (SDL_SoftStretchLinear(from, &column, to, &into) != 0) {
            return false;
        }
        // The first pixel of each line is already in place from the stretched column, so the fill
        // starts one to its right; a target one pixel wide has nothing left to fill.
        for (int y = dst.y; y < dst.y + dst.h; ++y) {
            Uint32* line = rowOf(to, y);
            std::fill(line + dst.x + 1, line + dst.x + dst.w, line[dst.x]);
        }
        return true;
    }
    if (columns) {
        // One row stretched across, then copied down.
        const SDL_Rect row{src.x, src.y, src.w, 1};
        const SDL_Rect into{dst.x, dst.y, dst.w, 1};
        if (dst.w == src.w) {
            SDL_SetSurfaceBlendMode(from, SDL_BLENDMODE_NONE);
            if (SDL_BlitSurface(from, &row, to, const_cast<SDL_Rect*>(&into)) != 0) return false;
        } else if (SDL_SoftStretchLinear(from, &row, to, &into) != 0) {
            return false;
        }
        // Points into the target itself: the row just written is the source for the copies below
        // it.
        const Uint32* first = rowOf(to, dst.y) + dst.x;
        for (int y = dst.y + 1; y < dst.y + dst.h; ++y) std::copy(first, first + dst.w, rowOf(to, y) + dst.x);
        return true;
    }
    // False means the piece still has to be filtered. A failed SDL call above gives the same
    // answer, so the caller's stretch then writes the whole piece again.
    return false;
}

// The border in sprite pixels, within the sprite: sides that would overlap shrink in proportion.
Vector4 SourceBorder(const Vector4& border, int width, int height) {
    // In the border x is left, y bottom, z right and w top. Left 30 and right 50 on a sprite 40
    // wide add up to 80, so both are halved to 15 and 25 and meet without overlapping.
    Vector4 out = border;
    const float w = static_cast<float>(std::max(0, width));
    const float h = static_cast<float>(std::max(0, height));
    if (const float across = out.x + out.z; across > w) {
        out.x *= w / across;
        out.z *= w / across;
    }
    if (const float down = out.y + out.w; down > h) {
        out.y *= h / down;
        out.w *= h / down;
    }
    return out;
}

}  // namespace

// The result applies o first and this transform second, so parentM.Then(turn) turns a node within
// its parent before the parent's own transform acts. Swapping the two would turn the node about
// the wrong point.
Renderer::Affine Renderer::Affine::Then(const Affine& o) const {
    return {a * o.a + c * o.b, b * o.a + d * o.b,     a * o.c + c * o.d,
            b * o.c + d * o.d, a * o.e + c * o.f + e, b * o.e + d * o.f + f};
}

// The length that one unit along x gets. It stands for both directions because Draw starts with
// the same scale in x and y, and the turns added in DrawNode keep lengths.
float Renderer::Affine::scale() const {
    return std::sqrt(a * a + b * b);
}

varn::Result<std::unique_ptr<Renderer>> Renderer::Create(const RendererOptions& options) {
    // Opening can fail halfway and a constructor has no status to return, so it is a separate
    // step. On failure the unique_ptr runs the destructor, which releases whatever had been
    // started.
    std::unique_ptr<Renderer> renderer(new Renderer(options));
    if (auto opened = renderer->Open(); !opened) return opened.error();
    return renderer;
}

Renderer::Renderer(const RendererOptions& options) : _options(options) {}

varn::Status Renderer::Open() {
    // SDL reads the driver hint while the video subsystem starts, so it is set before that and
    // skipped when video is already running.
    if (_options.offscreen && !SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return varn::Status::Fail(1,
                                  std::string("no display to open a window on (") + SDL_GetError() +
                                      "); screenshots work without one: --screenshot FILE --after SECONDS");
    }
    // Set only after success, as _ttfStarted is below, so the destructor undoes exactly the starts
    // that took place.
    _videoStarted = true;
    if (!_options.offscreen) {
        // With no display SDL may fall back to a driver that shows nothing; a window there
        // would run unseen.
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        if (driver.empty() || driver == "offscreen" || driver == "dummy" || driver == "evdev")
            return varn::Status::Fail(
                1, "no display to open a window on (video driver '" + driver +
                       "'); screenshots work without one: --screenshot FILE --after SECONDS");
    }
    if (TTF_Init() != 0)
        return varn::Status::Fail(1, std::string("cannot start the text library: ") + TTF_GetError());
    _ttfStarted = true;
    IMG_Init(IMG_INIT_PNG);
    // SDL reads this hint when a texture is created, so it has to be set before the first sprite
    // or text texture is made.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");

    // On a high-density display the output can have more pixels than the window has units. This is
    // why drawing uses outputSize while WindowToScreen uses the window's size.
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (_options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (_options.offscreen) flags |= SDL_WINDOW_HIDDEN;
    _window = SDL_CreateWindow(_options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               std::max(1, _options.width), std::max(1, _options.height), flags);
    if (!_window) return varn::Status::Fail(1, std::string("cannot open a window: ") + SDL_GetError());
    // No vsync: the frame loop paces the frames, and waiting twice would halve the rate.
    if (!_options.offscreen) _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_ACCELERATED);
    // Reached by offscreen runs, which skip the accelerated renderer, and by windows where
    // creating that one failed.
    if (!_renderer) {
        // The software renderer draws into the window's own pixels; without this hint SDL may
        // route those through an emulated GL texture, which costs more than the drawing.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!_renderer) return varn::Status::Fail(1, std::string("cannot create a renderer: ") + SDL_GetError());
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
    SDL_RendererInfo info{};
    // Asks the renderer that was really made. This flag switches on the CPU copies, baked tints,
    // solid textures and the background snapshot; with it off, sprites are drawn straight from
    // their textures.
    _software = SDL_GetRendererInfo(_renderer, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE) != 0;

    // The text renderer works through the SDL renderer, so it is built last, and its check of the
    // fonts becomes the result of opening.
    _text = std::make_unique<TextRenderer>(_renderer, _options.font, _options.boldFont);
    return _text->Check();
}

Renderer::~Renderer() {
    // Released by hand because members are destroyed after this body, when the SDL renderer and
    // the text library would already be gone. For the same reason textures go before the renderer,
    // and the renderer before its window. The checks for null serve an Open that stopped early.
    _text.reset();
    for (auto& [name, sprite] : _sprites) {
        if (sprite.texture) SDL_DestroyTexture(sprite.texture);
        if (sprite.pixels) SDL_FreeSurface(sprite.pixels);
    }
    for (auto& [key, resized] : _resized)
        if (resized.texture) SDL_DestroyTexture(resized.texture);
    for (auto& [key, tinted] : _tintedSprites) SDL_FreeSurface(tinted.pixels);
    if (_snapshot) SDL_DestroyTexture(_snapshot);
    if (_renderer) SDL_DestroyRenderer(_renderer);
    if (_window) SDL_DestroyWindow(_window);
    if (_ttfStarted) TTF_Quit();
    if (_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

Vector2 Renderer::outputSize() const {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(_renderer, &w, &h);
    return {static_cast<float>(w), static_cast<float>(h)};
}

std::optional<Vector2> Renderer::WindowToScreen(Vector2 p, Vector2 screen) const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(_window, &w, &h);
    // A minimised window or an empty screen would make the scale zero or undefined, so there is no
    // answer then.
    if (w <= 0 || h <= 0 || screen.x <= 0 || screen.y <= 0) return std::nullopt;
    // The same fit as in Draw, but in window units, as mouse positions are. A 1000x500 window with
    // a 400x400 screen gives scale 1.25 and offsets 250 and 0, so the window point (500, 250)
    // becomes (200, 200).
    const float scale = std::min(w / screen.x, h / screen.y);
    const float offsetX = (w - screen.x * scale) / 2;
    const float offsetY = (h - screen.y * scale) / 2;
    const Vector2 out{(p.x - offsetX) / scale, (p.y - offsetY) / scale};
    // A point on the bars at the sides is outside the screen. The far edges are excluded, so x
    // equal to the screen's width gives no answer.
    if (out.x < 0 || out.y < 0 || out.x >= screen.x || out.y >= screen.y) return std::nullopt;
    return out;
}

void Renderer::Draw(App& app) {
    _stats = {};
    const Vector2 output = outputSize();
    const Vector2 screen = app.screenSize();
    _screenHeight = screen.y;
    // The frame starts from a known state: drawing to the window, with no clip and an empty clip
    // stack.
    SDL_SetRenderTarget(_renderer, nullptr);
    SDL_RenderSetClipRect(_renderer, nullptr);
    _clips.clear();
    SDL_SetRenderDrawColor(_renderer, 0, 0, 0, 255);
    // Nothing can be laid out without area, so the frame is plain black. This return comes before
    // the frame counter moves, so no cache entry ages.
    if (screen.x <= 0 || screen.y <= 0 || output.x <= 0 || output.y <= 0) {
        SDL_RenderClear(_renderer);
        return;
    }
    // The smaller ratio shows the whole screen, and the rest is split into equal bars. A 200x200
    // screen on a 1000x600 output gets scale 3 and starts at x 200, y 0.
    const float scale = std::min(output.x / screen.x, output.y / screen.y);
    Affine root;
    root.a = root.d = scale;
    root.e = (output.x - screen.x * scale) / 2;
    root.f = (output.y - screen.y * scale) / 2;
    // The bars only; the screen's area is filled next.
    if (root.e >= 0.5f || root.f >= 0.5f) SDL_RenderClear(_renderer);
    _backgroundColor = Tint(_options.background, 1);
    _area = {root.e, root.f, screen.x * scale, screen.y * scale};
    // From here until EndBackground, simple pieces are collected instead of drawn. The list and
    // the key have to start empty together, since each held piece adds one entry to both.
    _background = true;
    _held.clear();
    // The sizes are part of the key, so a snapshot taken before the window was resized no longer
    // matches.
    _backgroundKey = {{output.x, output.y, _area.w, _area.h}, {}};
    // Held back only where the screen fills the output: the snapshot is of the whole output.
    if (!_software || root.e >= 0.5f || root.f >= 0.5f) EndBackground();

    // Layout space has y up and starts at the bottom-left with scale 1; the flip to SDL's y
    // happens for each node in DrawNode.
    const WorldRect whole{{0, 0, screen.x, screen.y}, {1, 1}};
    // Later scenes are drawn over earlier ones. A scene's root is not drawn itself, only what lies
    // below it.
    for (Scene* scene : app.scenes().scenes()) {
        for (const auto& child : scene->root().children()) DrawNode(app, *child, whole, root, 1);
    }
    // Covers a frame made of held pieces alone, and an empty one, which still needs its background
    // filled. It must come before the clean-up below, because held pieces point at textures in
    // _resized.
    EndBackground();
    _text->EndFrame();
    // Resized sprites no longer drawn at that size (an animation passed through it) are let go.
    if (++_frame % 60 == 0) {
        for (auto it = _resized.begin(); it != _resized.end();) {
            if (_frame - it->second.lastUsed > 120) {
                if (it->second.texture) SDL_DestroyTexture(it->second.texture);
                it = _resized.erase(it);
            } else {
                ++it;
            }
        }
        std::erase_if(_tintsSeen, [&](const auto& seen) { return _frame - seen.second > 120; });
        for (auto it = _tintedSprites.begin(); it != _tintedSprites.end();) {
            if (_frame - it->second.lastUsed > 120) {
                // Resized copies made from a tinted surface have pixels of their own, so they stay
                // usable after it is freed.
                SDL_FreeSurface(it->second.pixels);
                it = _tintedSprites.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void Renderer::DrawNode(App& app, const Node& node, const WorldRect& parent, const Affine& parentM,
                        float alpha) {
    // Returns before the children are visited, so an inactive or dying node hides its whole
    // subtree.
    if (!node.activeSelf() || node.destroyRequested()) return;
    ++_stats.nodes;
    for (auto* group : node.GetComponents<GroupOpacity>()) {
        if (!group->enabled()) continue;
        // Group alphas multiply down the tree: 0.5 under 0.5 gives 0.25. A group that ignores its
        // parents starts again from its own value, which also drops the factors of groups listed
        // before it on this node.
        alpha = group->ignoreParentGroups() ? group->alpha() : alpha * group->alpha();
    }
    if (alpha <= 0) return;  // nothing below can show

    const WorldRect placed = node.PlaceIn(parent);
    // Flips the rectangle to y down, measured from the top of the screen. With a screen 100 high,
    // a rect at y 10 with height 20 reaches up to 30, so its box starts at y 70.
    const Rect box{placed.rect.x, _screenHeight - placed.rect.yMax(), placed.rect.width, placed.rect.height};
    Affine m = parentM;
    // Without a turn the parent's transform is passed on untouched, which keeps the node on the
    // faster axis-aligned paths. An angle that is not finite counts as no turn.
    if (const float z = node.rect().rotation.z; z != 0 && std::isfinite(z)) {
        // Layout angles turn counter-clockwise with y up; the screen's y runs down.
        const float rad = -z * std::numbers::pi_v<float> / 180;
        const float px = box.x + box.width * node.rect().pivot.x;
        // The pivot is a fraction of the rectangle with y up, so it is measured from the other end
        // here: pivot y 0 lies on the box's bottom edge.
        const float py = box.y + box.height * (1 - node.rect().pivot.y);
        // Quarter turns exactly: a stray 1e-8 would split the two triangles of a quad by a pixel.
        auto exact = [](float v) {
            return std::abs(v) < 1e-6f ? 0.0f : std::abs(v) > 1 - 1e-6f ? std::copysign(1.0f, v) : v;
        };
        const float cs = exact(std::cos(rad));
        const float sn = exact(std::sin(rad));
        // Rotation about the pivot: the last two numbers move it back to where it was, so the
        // point (px, py) maps to itself.
        const Affine turn{cs, sn, -sn, cs, px - cs * px + sn * py, py - sn * px - cs * py};
        m = parentM.Then(turn);
    }

    // Components are drawn in the order they are stored, so a later one covers an earlier one. The
    // cast has to be to the right type for each, and a component of any other type draws nothing
    // here.
    for (const auto& component : node.components()) {
        if (component->destroyRequested()) continue;
        if (auto* image = dynamic_cast<const Image*>(component.get())) {
            if (image->enabled()) DrawImage(app, *image, box, placed.scale, m, alpha);
        } else if (auto* label = dynamic_cast<const Label*>(component.get())) {
            if (label->enabled()) DrawLabel(app, *label, box, placed, m, alpha);
        } else if (auto* field = dynamic_cast<const InputField*>(component.get())) {
            if (field->enabled()) DrawInputField(app, *field, box, placed, m, alpha);
        } else if (auto* sprite = dynamic_cast<const SpriteRenderer*>(component.get())) {
            if (sprite->enabled()) DrawSpriteRenderer(app, *sprite, box, m, alpha);
        } else if (auto* player = dynamic_cast<const VectorAnimationPlayer*>(component.get())) {
            if (player->enabled()) DrawVectorFrame(*player, box, m, alpha);
        }
    }

    bool clipped = false;
    // The clip is set after the node's own components are drawn, so a scroll view's background is
    // not cut and only its children are.
    if (auto* view = node.GetComponent<ScrollView>(); view && view->enabled()) clipped = PushClip(box, m);
    // Children are laid out in the unturned rectangle, while the turn travels in the transform;
    // the two must be passed on together.
    for (const auto& child : node.children()) DrawNode(app, *child, placed, m, alpha);
    if (clipped) PopClip();
}

const Renderer::Sprite* Renderer::LoadSprite(App& app, const std::string& name) {
    // An entry without a texture is an earlier failure and gives null at once.
    if (auto it = _sprites.find(name); it != _sprites.end())
        return it->second.texture ? &it->second : nullptr;
    Sprite sprite;
    // "data:NAME" is a picture the game downloaded into its data folder (the cross-promotion
    // banner); any other name is an asset. Both are kept inside their folder.
    constexpr std::string_view kDataPrefix = "data:";
    varn::Result<std::filesystem::path> path = std::filesystem::path();
    if (std::string_view(name).starts_with(kDataPrefix)) {
        auto inside = Resources::CheckName(std::string_view(name).substr(kDataPrefix.size()));
        if (inside)
            path = app.dataDir() / inside.value();
        else
            path = inside.error();
    } else {
        path = app.resources().Path(name, {".png"});
    }
    // A refused name and a name that was not found both arrive here as an error, so there is a
    // single place for the warning.
    if (!path) {
        Log::Warning("render: sprite '" + name + "': " + path.error().message);
    } else if (SDL_Surface* surface = IMG_Load(path.value().c_str())) {
        sprite.texture = SDL_CreateTextureFromSurface(_renderer, surface);
        sprite.width = surface->w;
        sprite.height = surface->h;
        // The CPU copies read these pixels, so they are kept for the software renderer alone, in
        // the 32-bit format that PixelAt and FillFlatPiece expect.
        if (_software) sprite.pixels = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
        SDL_FreeSurface(surface);
        if (sprite.texture) SDL_SetTextureBlendMode(sprite.texture, SDL_BLENDMODE_BLEND);
    } else {
        Log::Warning("render: sprite '" + name + "' cannot be read: " + IMG_GetError());
    }
    // A failure is remembered too: the warning is given once and the disk is not asked again.
    auto [it, inserted] = _sprites.emplace(name, sprite);
    return it->second.texture ? &it->second : nullptr;
}

void Renderer::DrawImage(App& app, const Image& image, const Rect& rect, Vector2 nodeScale, const Affine& m,
                         float alpha) {
    // Routes an image to one of three ways of drawing: nine slices, a whole quad, or the triangles
    // of a partial fill.
    const SDL_Color tint = Tint(image.color(), alpha);
    if (tint.a == 0) return;
    // Both an empty name and a sprite that cannot be loaded give null, and the image is then drawn
    // as a plain box in its tint.
    const Sprite* sprite = image.sprite().empty() ? nullptr : LoadSprite(app, image.sprite());
    if (sprite && image.imageType() == ImageType::Sliced && image.hasBorder()) {
        // Written as a negated comparison so that NaN fails it too; the sum catches an infinity in
        // any of the four numbers.
        if (!(rect.width > 0) || !(rect.height > 0) ||
            !std::isfinite(rect.x + rect.y + rect.width + rect.height))
            return;
        const Vector4 source = SourceBorder(image.border(), sprite->width, sprite->height);
        const float s = image.borderScale();
        // Sprite pixels become screen units: a border of 10 pixels with border scale 2 on a node
        // scaled by 0.5 is 10 units wide. Absolute values keep a mirrored node's borders positive.
        Vector4 corners{source.x * s * std::abs(nodeScale.x), source.y * s * std::abs(nodeScale.y),
                        source.z * s * std::abs(nodeScale.x), source.w * s * std::abs(nodeScale.y)};
        // A box smaller than its borders shrinks them in proportion, so they never overlap.
        if (const float across = corners.x + corners.z; across > rect.width) {
            // Two borders of 30 in a box 40 wide get the factor 2/3 and become 20 each, leaving no
            // middle.
            const float f = rect.width / across;
            corners.x *= f;
            corners.z *= f;
        }
        if (const float down = corners.y + corners.w; down > rect.height) {
            const float f = rect.height / down;
            corners.y *= f;
            corners.w *= f;
        }
        if (!std::isfinite(corners.x + corners.y + corners.z + corners.w)) return;
        DrawSliced(image.sprite(), *sprite, image, rect, corners, tint, m);
        return;
    }
    Rect box = rect;
    if (sprite && image.preserveAspect() && sprite->width > 0 && sprite->height > 0 && box.width > 0 &&
        box.height > 0) {
        const float aspect = static_cast<float>(sprite->width) / static_cast<float>(sprite->height);
        // The box is wider than the sprite's shape, so height decides. A square sprite in a
        // 200x100 box is drawn 100 wide, moved 50 to the right.
        if (box.width / box.height > aspect) {
            const float w = box.height * aspect;
            box = {box.x + (box.width - w) / 2, box.y, w, box.height};
        } else {
            const float h = box.width / aspect;
            box = {box.x, box.y + (box.height - h) / 2, box.width, h};
        }
    }
    SDL_Texture* texture = sprite ? sprite->texture : nullptr;
    // A full Filled image is an ordinary quad, so it can use the cached copies as well.
    if (image.imageType() != ImageType::Filled || image.fillAmount() >= 1) {
        if (sprite) {
            const CopySource from = SourceFor(image.sprite(), *sprite, tint);
            // A null copy is not an error: it is the usual answer with an accelerated renderer, a
            // turned node or a size out of range, and the sprite's own texture is drawn below.
            if (Copy* copy = ResizedSprite(from, *sprite, box, m)) {
                DrawCopy(*copy, from.tinted, box, tint, m);
                return;
            }
        }
        DrawQuad(texture, box, tint, m);
        return;
    }
    // The triangles lie in the unit square of the box after the aspect fit, so a partial fill
    // covers the same place as the full picture.
    const auto triangles =
        FillShape(image.fillMethod(), image.fillAmount(), image.fillClockwise(), image.fillOrigin());
    if (triangles.empty()) return;
    std::vector<SDL_Vertex> vertices;
    vertices.reserve(triangles.size() * 3);
    for (const auto& t : triangles) {
        for (Vector2 u : {t.a, t.b, t.c}) {
            const Vector2 p = m.Apply({box.x + u.x * box.width, box.y + (1 - u.y) * box.height});
            // Texture rows run downwards, so the y of the unit square is flipped for the texture
            // just as it is for the position.
            vertices.push_back({{p.x, p.y}, tint, {u.x, 1 - u.y}});
        }
    }
    DrawTriangles(texture, vertices);
}

void Renderer::DrawSliced(const std::string& name, const Sprite& sprite, const Image& image, const Rect& box,
                          const Vector4& corners, SDL_Color tint, const Affine& m) {
    const Vector4 source = SourceBorder(image.border(), sprite.width, sprite.height);
    const CopySource from = SourceFor(name, sprite, tint);
    // The composed picture is one textured quad to draw; the nine pieces below are the way without
    // it.
    if (Copy* composed = ComposedSlices(from, sprite, source, box, corners, m)) {
        DrawCopy(*composed, from.tinted, box, tint, m);
        return;
    }
    // Nine quads in one call: columns and rows of the box against those of the sprite.
    const float xs[4] = {box.x, box.x + corners.x, box.xMax() - corners.z, box.xMax()};
    // The box has y down, so the border's w, the top, comes first here and its y, the bottom,
    // comes last.
    const float ys[4] = {box.y, box.y + corners.w, box.yMax() - corners.y, box.yMax()};
    const float w = static_cast<float>(sprite.width);
    const float h = static_cast<float>(sprite.height);
    // Borders as fractions of the sprite: 16 pixels on each side of a 64 pixel sprite give 0,
    // 0.25, 0.75 and 1.
    const float us[4] = {0, source.x / w, 1 - source.z / w, 1};
    const float vs[4] = {0, source.w / h, 1 - source.y / h, 1};
    std::vector<SDL_Vertex> vertices;
    // Nine pieces of two triangles with three points each.
    vertices.reserve(54);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            // A border of zero, or a middle squeezed away, leaves a piece without area, which is
            // left out.
            if (xs[col + 1] <= xs[col] || ys[row + 1] <= ys[row]) continue;
            const int corner[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
            for (const auto& [dx, dy] : corner) {
                const Vector2 p = m.Apply({xs[col + dx], ys[row + dy]});
                vertices.push_back({{p.x, p.y}, tint, {us[col + dx], vs[row + dy]}});
            }
        }
    }
    DrawTriangles(sprite.texture, vertices);
}

Renderer::Copy* Renderer::ComposedSlices(const CopySource& origin, const Sprite& sprite,
                                         const Vector4& source, const Rect& box, const Vector4& corners,
                                         const Affine& m) {
    // Null sends DrawSliced to its triangles, so each refusal here costs speed and not the
    // picture.
    if (!_software || !origin.pixels) return nullptr;
    // The composed copy is drawn one to one: at the output's scale, turned or not.
    const float scale = m.scale();
    const int w = static_cast<int>(std::lround(box.width * scale));
    const int h = static_cast<int>(std::lround(box.height * scale));
    // Also bounds the memory one copy can take: 4096 by 4096 at 4 bytes a pixel is 64 MiB.
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return nullptr;
    // Whole pixels for the pieces, so the corners stay crisp; the far borders keep their width.
    const int left = std::clamp(static_cast<int>(std::lround(corners.x * scale)), 0, w);
    // The second side gets at most what the first left over, so rounding cannot make them overlap.
    // Borders of 2.5 and 2.5 in a width of 5 both round to 3, and the right one is cut to 2.
    const int right = std::clamp(static_cast<int>(std::lround(corners.z * scale)), 0, w - left);
    const int top = std::clamp(static_cast<int>(std::lround(corners.w * scale)), 0, h);
    const int bottom = std::clamp(static_cast<int>(std::lround(corners.y * scale)), 0, h - top);
    const int sl = std::clamp(static_cast<int>(std::lround(source.x)), 0, sprite.width);
    const int sr = std::clamp(static_cast<int>(std::lround(source.z)), 0, sprite.width - sl);
    const int st = std::clamp(static_cast<int>(std::lround(source.w)), 0, sprite.height);
    const int sb = std::clamp(static_cast<int>(std::lround(source.y)), 0, sprite.height - st);
    // Holds what the pixels depend on: the source with its baked tint, the size, and the borders
    // on both sides. The position is not in it, so a panel that only moves keeps its copy. A new
    // input to the drawing below must be added here, or stale copies would be shown.
    const CopyKey key{
        CopyKey::Kind::Sliced, origin.key, {w, h, left, bottom, right, top, sl, sb, sr, st}, {}};
    if (auto it = _resized.find(key); it != _resized.end()) {
        it->second.lastUsed = _frame;
        // A stored failure gives null without another attempt, and the use above keeps it from
        // being swept while it is still asked for.
        return it->second.texture ? &*it : nullptr;
    }
    SDL_Texture* texture = nullptr;
    SDL_Surface* composed = BeginCopy(w, h, &texture);
    bool ok = composed != nullptr;
    if (composed) {
        const int dx[4] = {0, left, w - right, w};
        const int dy[4] = {0, top, h - bottom, h};
        const int sx[4] = {0, sl, sprite.width - sr, sprite.width};
        const int sy[4] = {0, st, sprite.height - sb, sprite.height};
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                SDL_Rect from{sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]};
                SDL_Rect to{dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]};
                if (to.w <= 0 || to.h <= 0 || from.w <= 0 || from.h <= 0) continue;
                // A piece drawn at its own size is copied as it is; only the rest is filtered.
                if (from.w == to.w && from.h == to.h) {
                    // The alpha of the sprite must land in the copy unchanged; blending happens
                    // later, when the copy is drawn.
                    SDL_SetSurfaceBlendMode(origin.pixels, SDL_BLENDMODE_NONE);
                    // The blit stands before "&& ok" so that it still runs after an earlier piece
                    // has failed.
                    ok = SDL_BlitSurface(origin.pixels, &from, composed, &to) == 0 && ok;
                } else if (!FillFlatPiece(origin.pixels, from, composed, to)) {
                    ok = SDL_SoftStretchLinear(origin.pixels, &from, composed, &to) == 0 && ok;
                }
            }
        }
    }
    // Called after a failure as well, since it stores the outcome and disposes of the texture.
    return FinishCopy(key, texture, ok);
}

SDL_Surface* Renderer::BeginCopy(int w, int h, SDL_Texture** texture) {
    // Drawn straight into the texture's own pixels: no second picture to fill and copy over.
    *texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    SDL_Surface* pixels = nullptr;
    // On success the texture stays locked and has to go to FinishCopy, which unlocks it. The
    // surface belongs to the texture and SDL frees it on unlocking, so callers must not free it.
    if (*texture && SDL_LockTextureToSurface(*texture, nullptr, &pixels) == 0) return pixels;
    if (*texture) SDL_DestroyTexture(*texture);
    *texture = nullptr;
    return nullptr;
}

Renderer::Copy* Renderer::FinishCopy(const CopyKey& key, SDL_Texture* texture, bool ok) {
    Resized entry;
    // The entry starts without a texture. If a step below fails it is stored like that, which
    // marks the key as tried.
    entry.lastUsed = _frame;
    if (texture) {
        void* data = nullptr;
        int pitch = 0;
        // Locking again gives the same pixels (the software renderer's texture is a surface).
        SDL_UnlockTexture(texture);
        if (ok && SDL_LockTexture(texture, nullptr, &data, &pitch) == 0) {
            int w = 0;
            int h = 0;
            SDL_QueryTexture(texture, nullptr, nullptr, &w, &h);
            // Looks for one pixel whose alpha is below 255 and stops there. A picture without such
            // a pixel can later be copied without blending.
            entry.opaque = true;
            for (int y = 0; y < h && entry.opaque; ++y) {
                const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(data) +
                                                                  static_cast<std::ptrdiff_t>(y) * pitch);
                for (int x = 0; x < w; ++x)
                    if ((row[x] >> 24) != 0xFF) {
                        entry.opaque = false;
                        break;
                    }
            }
            SDL_Texture* same = nullptr;
            if (entry.opaque) {
                if (SDL_Surface* view =
                        SDL_CreateRGBSurfaceWithFormatFrom(data, w, h, 32, pitch, SDL_PIXELFORMAT_ARGB8888)) {
                    // An opaque picture is made again in the window's own format, which spares the
                    // renderer a conversion at each draw.
                    same = CopyTexture(view, true);
                    // The view only borrows the texture's locked pixels, so it is freed before
                    // they are unlocked.
                    SDL_FreeSurface(view);
                }
            }
            SDL_UnlockTexture(texture);
            // If the second texture could not be made, the first one is kept and works as well,
            // just more slowly.
            if (same) {
                SDL_DestroyTexture(texture);
                texture = same;
            }
            SDL_SetTextureBlendMode(texture, entry.opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            entry.texture = texture;
        } else {
            SDL_DestroyTexture(texture);
        }
    }
    auto [it, inserted] = _resized.insert_or_assign(key, entry);
    // The pair belongs to _resized, and Draw sweeps that map after the nodes are drawn, so callers
    // can use it for the rest of the frame's drawing.
    return it->second.texture ? &*it : nullptr;
}

SDL_Texture* Renderer::CopyTexture(SDL_Surface* pixels, bool opaque) {
    SDL_Texture* texture = nullptr;
    const Uint32 format = SDL_GetWindowPixelFormat(_window);
    // Dropping the alpha is allowed for opaque pixels alone, and the row copy needs four bytes a
    // pixel in the window's format.
    if (opaque && SDL_BYTESPERPIXEL(format) == 4 && !SDL_ISPIXELFORMAT_ALPHA(format)) {
        if (SDL_Surface* same = SDL_ConvertSurfaceFormat(pixels, format, 0)) {
            texture = SDL_CreateTexture(_renderer, format, SDL_TEXTUREACCESS_STATIC, same->w, same->h);
            if (texture && SDL_UpdateTexture(texture, nullptr, same->pixels, same->pitch) != 0) {
                SDL_DestroyTexture(texture);
                texture = nullptr;
            }
            SDL_FreeSurface(same);
        }
    }
    // Serves pictures with alpha, other window formats, and a failed attempt above; SDL then
    // chooses the format.
    if (!texture) texture = SDL_CreateTextureFromSurface(_renderer, pixels);
    if (texture) SDL_SetTextureBlendMode(texture, opaque ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    return texture;
}

Renderer::CopySource Renderer::SourceFor(const std::string& name, const Sprite& sprite, SDL_Color tint) {
    // The untinted answer: the sprite's own pixels, a key without a colour, and false to tell
    // DrawCopy that the tint is still to be applied.
    CopySource plain{sprite.pixels, {name, std::nullopt}, false};
    if (!_software || !sprite.pixels || (tint.r == 255 && tint.g == 255 && tint.b == 255 && tint.a == 255))
        return plain;
    const SourceKey key{name, Rgba{tint.r, tint.g, tint.b, tint.a}};
    auto seen = _tintsSeen.find(key);
    // A tint is baked in once it was also asked for in this frame or the one before. A fade
    // through alpha 200, 190, 180 brings a new key each frame and stays plain, so it does not
    // leave a surface behind for each step.
    const bool steady = seen != _tintsSeen.end() && _frame - seen->second <= 1;
    // Written after the test above, which would otherwise find this very request and call each
    // tint steady.
    _tintsSeen[key] = _frame;
    if (!steady) return plain;
    if (auto it = _tintedSprites.find(key); it != _tintedSprites.end()) {
        it->second.lastUsed = _frame;
        return {it->second.pixels, key, true};
    }
    // Multiplied in once, as SDL's modulation does it: one table per channel.
    const SDL_Surface* in = sprite.pixels;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, in->w, in->h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!out) return plain;
    Uint32 table[4][256];
    // In the order of the bytes in an ARGB8888 pixel from the lowest bits up, to match the shift
    // by 8 times c in the tables.
    const Uint8 factor[4] = {tint.b, tint.g, tint.r, tint.a};
    for (int c = 0; c < 4; ++c)
        for (Uint32 v = 0; v < 256; ++v) table[c][v] = (v * factor[c] / 255) << (8 * c);
    for (int y = 0; y < in->h; ++y) {
        for (int x = 0; x < in->w; ++x) {
            // Each channel is looked up, already shifted into place, and the four are joined. A
            // blue of 200 with a tint of 128 gives 200 * 128 / 255, cut down to 100.
            const Uint32 p = PixelAt(in, x, y);
            reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) +
                                      static_cast<std::ptrdiff_t>(y) * out->pitch)[x] =
                table[0][p & 0xFF] | table[1][(p >> 8) & 0xFF] | table[2][(p >> 16) & 0xFF] |
                table[3][p >> 24];
        }
    }
    // The map owns the surface from here on; it is freed by the sweep in Draw or by the
    // destructor.
    _tintedSprites[key] = {out, _frame};
    return {out, key, true};
}

void Renderer::DrawCopy(Copy& copy, bool tinted, const Rect& box, SDL_Color tint, const Affine& m) {
    Resized& entry = copy.second;
    // A tinted copy already has the colour in its pixels, and applying it again would darken it
    // twice.
    const bool plain = tinted || (tint.r == 255 && tint.g == 255 && tint.b == 255 && tint.a == 255);
    // An opaque copy drawn without alpha is copied; otherwise it is blended.
    const Uint8 alpha = plain ? 255 : tint.a;
    // Set at each draw because the same cached texture can be drawn opaque for one image and faded
    // for another.
    SDL_SetTextureBlendMode(entry.texture,
                            entry.opaque && alpha == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    if (!plain) {
        DrawQuad(entry.texture, box, tint, m);
        return;
    }
    // Only a copy that needs no modulation can be held back. When HoldBack refuses, because the
    // background is finished or the node is turned, it is drawn now.
    if (!HoldBack(&copy.first, entry.texture, box, m)) DrawQuad(entry.texture, box, {255, 255, 255, 255}, m);
}

Renderer::Copy* Renderer::ResizedSprite(const CopySource& from, const Sprite& sprite, const Rect& box,
                                        const Affine& m) {
    // A turned sprite has no fixed pixel grid to be resized to, so it is left to the renderer's
    // own sampling.
    if (!_software || !from.pixels || !m.axisAligned()) return nullptr;
    // The size in output pixels, rounded: a box 33.4 wide at scale 1.5 gives 50.1 and a copy 50
    // pixels wide.
    const int w = static_cast<int>(std::lround(box.width * m.a));
    const int h = static_cast<int>(std::lround(box.height * m.d));
    if (w <= 0 || h <= 0 || w > 2048 || h > 2048) return nullptr;
    const CopyKey key = CopyKey::Resized(from.key, w, h);
    if (auto it = _resized.find(key); it != _resized.end()) {
        it->second.lastUsed = _frame;
        return it->second.texture ? &*it : nullptr;
    }
    SDL_Texture* texture = nullptr;
    SDL_Surface* scaled = BeginCopy(w, h, &texture);
    bool ok = scaled != nullptr;
    if (scaled && w == sprite.width && h == sprite.height) {
        // At its own size the sprite is copied pixel for pixel, which keeps it sharp and skips the
        // filter.
        SDL_SetSurfaceBlendMode(from.pixels, SDL_BLENDMODE_NONE);
        ok = SDL_BlitSurface(from.pixels, nullptr, scaled, nullptr) == 0;
    } else if (scaled) {
        ok = SDL_SoftStretchLinear(from.pixels, nullptr, scaled, nullptr) == 0;
    }
    return FinishCopy(key, texture, ok);
}

bool Renderer::HoldBack(const CopyKey* copy, SDL_Texture* texture, const Rect& box, const Affine& m,
                        SDL_Color tint) {
    // False means the caller has to draw the piece itself, which ends the background.
    if (!_background || !m.axisAligned()) return false;
    const Vector2 p = m.Apply({box.x, box.y});
    // Places are compared in whole thousandths of a pixel, so tiny float differences do not spoil
    // the match: 10.0001 and 10.0004 both give 10000.
    const auto thousandths = [](float v) { return std::llround(static_cast<double>(v) * 1000.0); };
    HeldKey piece;
    // A piece is known either by the key of its cached copy or by its fill colour, never by the
    // texture's address, which could be used again for another picture.
    if (copy)
        piece.copy = *copy;
    else
        piece.fill = {tint.r, tint.g, tint.b, tint.a};
    piece.where = {thousandths(p.x), thousandths(p.y), thousandths(box.width * m.a),
                   thousandths(box.height * m.d)};
    // The key is for comparing frames and the held list is for drawing, so the two must grow
    // together and in the same order.
    _backgroundKey.pieces.push_back(std::move(piece));
    _held.push_back({texture, box, m, tint});
    return true;
}

void Renderer::EndBackground() {
    if (!_background) return;
    // Cleared before anything is drawn: DrawQuad below calls HoldBack and EndBackground itself,
    // and with the flag still set a fill would be added again to the list being walked.
    _background = false;
    const SDL_Rect whole{0, 0, static_cast<int>(std::lround(_area.w)),
                         static_cast<int>(std::lround(_area.h))};
    // The held pieces match the ones in the snapshot in content, place and order, so one copy
    // replaces the fill and all of them.
    if (!_held.empty() && _snapshot && _snapshotKey == _backgroundKey) {
        ++_stats.drawCalls;
        SDL_RenderCopy(_renderer, _snapshot, nullptr, &whole);
    } else {
        SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(_renderer, _backgroundColor.r, _backgroundColor.g, _backgroundColor.b, 255);
        SDL_RenderFillRectF(_renderer, &_area);
        // In the order they came, since later pieces cover earlier ones.
        for (const HeldCopy& held : _held) DrawQuad(held.texture, held.box, held.tint, held.m);
        // Reading pixels back is slow, so it waits for a background seen twice in a row. The first
        // frame is drawn, the second is drawn and saved, and the third is copied from the
        // snapshot. One that changes each frame is never read back.
        if (!_held.empty() && _backgroundKey == _lastBackgroundKey) {
            // The same background twice running: kept as a picture in the window's own format.
            const Uint32 format = SDL_GetWindowPixelFormat(_window);
            std::vector<Uint32> pixels(static_cast<std::size_t>(whole.w) * static_cast<std::size_t>(whole.h));
            // If the pixels cannot be read, the older snapshot and its key stay as they are, and
            // they still belong together.
            if (SDL_BYTESPERPIXEL(format) == 4 && !pixels.empty() &&
                SDL_RenderReadPixels(_renderer, &whole, format, pixels.data(), whole.w * 4) == 0) {
                if (_snapshot) SDL_DestroyTexture(_snapshot);
                _snapshot = SDL_CreateTexture(_renderer, format, SDL_TEXTUREACCESS_STATIC, whole.w, whole.h);
                if (_snapshot && SDL_UpdateTexture(_snapshot, nullptr, pixels.data(), whole.w * 4) == 0) {
                    SDL_SetTextureBlendMode(_snapshot, SDL_BLENDMODE_NONE);
                    // The key is stored only once the pixels are in the texture, so a key that
                    // matches means a finished picture.
                    _snapshotKey = _backgroundKey;
                } else {
                    if (_snapshot) SDL_DestroyTexture(_snapshot);
                    _snapshot = nullptr;
                    _snapshotKey.reset();
                }
            }
        }
    }
    // Comes after the comparison with the last key above. Draw gives _backgroundKey a new value at
    // the start of the next frame.
    _lastBackgroundKey = std::move(_backgroundKey);
    _held.clear();
}

void Renderer::DrawSpriteRenderer(App& app, const SpriteRenderer& renderer, const Rect& box, const Affine& m,
                                  float alpha) {
    const SDL_Color tint = Tint(renderer.color(), alpha);
    // Unlike an Image, a sprite renderer without a picture draws nothing, not even a coloured box.
    if (tint.a == 0 || renderer.sprite().empty()) return;
    const Sprite* sprite = LoadSprite(app, renderer.sprite());
    if (!sprite) return;
    const CopySource from = SourceFor(renderer.sprite(), *sprite, tint);
    if (Copy* copy = ResizedSprite(from, *sprite, box, m)) {
        DrawCopy(*copy, from.tinted, box, tint, m);
        return;
    }
    DrawQuad(sprite->texture, box, tint, m);
}

void Renderer::DrawVectorFrame(const VectorAnimationPlayer& player, const Rect& box, const Affine& m,
                               float alpha) {
    const std::vector<VectorShape>* shapes = player.currentShapes();
    if (!shapes || !(box.width > 0) || !(box.height > 0) ||
        !std::isfinite(box.x + box.y + box.width + box.height))
        return;
    // All shapes share one list and so one draw call; their order in it decides which lies on top.
    std::vector<SDL_Vertex> vertices;
    // Five points give three triangles: 0-1-2, 0-2-3 and 0-3-4. A shape with fewer than three
    // points gives none, and testing i + 1 against the size avoids subtracting from an unsigned
    // zero.
    for (const VectorShape& shape : *shapes) {
        const SDL_Color tint = Tint(shape.color, alpha);
        if (tint.a == 0) continue;
        auto at = [&](Vector2 u) {
            const Vector2 p = m.Apply({box.x + u.x * box.width, box.y + (1 - u.y) * box.height});
            return SDL_Vertex{{p.x, p.y}, tint, {0, 0}};
        };
        // A convex shape as a fan from its first point.
        for (std::size_t i = 1; i + 1 < shape.points.size(); ++i)
            for (Vector2 u : {shape.points[0], shape.points[i], shape.points[i + 1]})
                vertices.push_back(at(u));
    }
    DrawTriangles(nullptr, vertices);
}

void Renderer::DrawQuad(SDL_Texture* texture, const Rect& box, SDL_Color tint, const Affine& m) {
    // Sizes from a layout may overflow to infinity; such a rectangle has nothing to show.
    if (!(box.width > 0) || !(box.height > 0) || !std::isfinite(box.x + box.y + box.width + box.height))
        return;
    // Only plain fills are held here; cached copies are offered by DrawCopy. Any textured quad
    // that gets this far ends the background.
    if (!texture && _background) {
        if (HoldBack(nullptr, nullptr, box, m, tint)) return;
    }
    // The held pieces have to be on the output before this quad, since they came earlier and lie
    // beneath it.
    EndBackground();
    ++_stats.drawCalls;
    if (m.axisAligned()) {
        const Vector2 p = m.Apply({box.x, box.y});
        const SDL_FRect dst{p.x, p.y, box.width * m.a, box.height * m.d};
        if (texture) {
            // Modulation stays with the texture between draws, so it is set each time; otherwise a
            // shared sprite would keep the tint of its last user.
            SDL_SetTextureColorMod(texture, tint.r, tint.g, tint.b);
            SDL_SetTextureAlphaMod(texture, tint.a);
            SDL_RenderCopyF(_renderer, texture, nullptr, &dst);
        } else if (SDL_Texture* solid = tint.a < 255 ? SolidColor(dst, tint) : nullptr) {
            // The colour is already in the solid texture's pixels, so only the alpha is passed on.
            SDL_SetTextureAlphaMod(solid, tint.a);
            SDL_RenderCopyF(_renderer, solid, nullptr, &dst);
        } else {
            // An opaque fill is a plain copy; blending it costs the software renderer per pixel.
            SDL_SetRenderDrawBlendMode(_renderer, tint.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(_renderer, tint.r, tint.g, tint.b, tint.a);
            SDL_RenderFillRectF(_renderer, &dst);
        }
        return;
    }
    --_stats.drawCalls;  // counted by DrawTriangles
    // Clockwise from the top-left corner, in step with the texture points below. The triangles
    // 0-1-2 and 0-2-3 share the diagonal from corner 0 to corner 2.
    const Vector2 corners[4] = {m.Apply({box.x, box.y}), m.Apply({box.xMax(), box.y}),
                                m.Apply({box.xMax(), box.yMax()}), m.Apply({box.x, box.yMax()})};
    const SDL_FPoint uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    std::vector<SDL_Vertex> vertices;
    for (int i : {0, 1, 2, 0, 2, 3}) vertices.push_back({{corners[i].x, corners[i].y}, tint, uv[i]});
    DrawTriangles(texture, vertices);
}

SDL_Texture* Renderer::SolidColor(const SDL_FRect& dst, SDL_Color color) {
    const int w = static_cast<int>(std::lround(dst.w));
    const int h = static_cast<int>(std::lround(dst.h));
    const Uint32 format = SDL_GetWindowPixelFormat(_window);
    // Worth a texture for large fills only: 256x256 is just enough, while 200x300 with its 60000
    // pixels is not. The window's format must have four bytes and no alpha, since the pixels are
    // written in it directly.
    if (!_software || w * h < 256 * 256 || w > 4096 || h > 4096 || SDL_BYTESPERPIXEL(format) != 4 ||
        SDL_ISPIXELFORMAT_ALPHA(format))
        return nullptr;
    // The key has a fixed alpha of 255, so an overlay that fades in uses one texture for all its
    // steps.
    const CopyKey key = CopyKey::Solid(w, h, {color.r, color.g, color.b, 255});
    if (auto it = _resized.find(key); it != _resized.end()) {
        it->second.lastUsed = _frame;
        return it->second.texture;
    }
    Resized entry;
    entry.lastUsed = _frame;
    entry.opaque = true;
    if (SDL_PixelFormat* pf = SDL_AllocFormat(format)) {
        std::vector<Uint32> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                                   SDL_MapRGB(pf, color.r, color.g, color.b));
        SDL_FreeFormat(pf);
        entry.texture = SDL_CreateTexture(_renderer, format, SDL_TEXTUREACCESS_STATIC, w, h);
        if (entry.texture && SDL_UpdateTexture(entry.texture, nullptr, pixels.data(), w * 4) != 0) {
            SDL_DestroyTexture(entry.texture);
            entry.texture = nullptr;
        }
        if (entry.texture) SDL_SetTextureBlendMode(entry.texture, SDL_BLENDMODE_BLEND);
    }
    // Stored even without a texture. DrawQuad then blends a plain rectangle instead, and the
    // failure is not repeated for each draw.
    _resized.emplace(key, entry);
    return entry.texture;
}

void Renderer::DrawTriangles(SDL_Texture* texture, const std::vector<SDL_Vertex>& vertices) {
    // Comes before the check for an empty list, so a call without triangles ends the background
    // too.
    EndBackground();
    if (vertices.empty()) return;
    ++_stats.drawCalls;
    if (texture) {
        // Vertex colours carry the tint; the texture's own modulation must not add to it.
        SDL_SetTextureColorMod(texture, 255, 255, 255);
        SDL_SetTextureAlphaMod(texture, 255);
    }
    SDL_RenderGeometry(_renderer, texture, vertices.data(), static_cast<int>(vertices.size()), nullptr, 0);
}

void Renderer::DrawLabel(App& app, const Label& label, const Rect& rect, const WorldRect& placed,
                         const Affine& m, float alpha) {
    if (label.text().empty()) return;
    const Vector4& margin = label.margin();
    // Margins run left, top, right, bottom, which differs from the order of an image's border.
    // They are in layout units and follow the node's scale.
    const Rect box{rect.x + margin.x * placed.scale.x, rect.y + margin.y * placed.scale.y,
                   rect.width - (margin.x + margin.z) * placed.scale.x,
                   rect.height - (margin.y + margin.w) * placed.scale.y};
    const float outScale = m.scale();
    // Output pixels for one layout unit. With node scale 1.5 and output scale 2 it is 3, so a font
    // size of 20 is rendered at 60 pixels and needs no stretching afterwards.
    const float unitPixels = placed.scale.y * outScale;
    if (!(unitPixels > 0)) return;
    TextRequest request;
    request.runs = &label.runs();
    request.pixelScale = unitPixels;
    request.pixelSize = label.fontSize() * unitPixels;
    if (!std::isfinite(request.pixelSize) || !std::isfinite(unitPixels) || !std::isfinite(box.width)) return;
    request.color = label.color();
    request.bold = label.bold();
    request.italic = label.italic();
    // Relies on TextAlign listing its values in the same order as the columns.
    request.align = static_cast<TextAlign>(Column(label.alignment()));
    // Zero is what a label without wrapping passes, so a wrapped label in a box without width asks
    // for at least 1.
    request.maxWidth = label.wrap() ? std::max(1.0f, box.width * outScale) : 0;
    if (label.autoSize()) {
        request.fitWidth = box.width * outScale;
        request.fitHeight = box.height * outScale;
    }
    if (!label.font().empty()) {
        // A missing or refused font name falls back to the default fonts.
        if (auto path = app.resources().Path(label.font(), {".ttf"})) request.font = path.value();
    }
    const TextBlock& block = _text->Render(request);
    if (!block.texture) return;
    // The block is measured in output pixels; dividing brings it back to the units of the box,
    // which the transform scales up again.
    const float w = static_cast<float>(block.width) / outScale;
    const float h = static_cast<float>(block.height) / outScale;
    const int column = Column(label.alignment());
    const int row = Row(label.alignment());
    const float x = column == 0 ? box.x : column == 1 ? box.x + (box.width - w) / 2 : box.xMax() - w;
    const float y = row == 0 ? box.y : row == 1 ? box.y + (box.height - h) / 2 : box.yMax() - h;
    // Whole output pixels keep glyphs crisp when nothing turns the label.
    Rect at{x, y, w, h};
    if (m.axisAligned()) {
        const Vector2 p = m.Apply({x, y});
        // Rounds in output pixels and then undoes the transform. With scale 2 and no offset, x
        // 10.3 lands on 20.6, is rounded to 21 and becomes 10.5.
        at.x = (std::round(p.x) - m.e) / m.a;
        at.y = (std::round(p.y) - m.f) / m.d;
    }
    // The colour went into the text request, so the quad is white and adds the node's opacity
    // alone.
    DrawQuad(block.texture, at, {255, 255, 255, Channel(alpha)}, m);
}

void Renderer::DrawInputField(App& app, const InputField& field, const Rect& rect, const WorldRect& placed,
                              const Affine& m, float alpha) {
    const float outScale = m.scale();
    const float unitPixels = placed.scale.y * outScale;
    if (!(unitPixels > 0) || !std::isfinite(unitPixels) || !(rect.height > 0) || !std::isfinite(rect.height))
        return;
    // The field's height without the node's scale. The font takes 55 percent of it between 8 and
    // 28: a height of 40 gives 22, and 60 would give 33 and is held at 28.
    const float units = rect.height / placed.scale.y;
    const float fontUnits = std::clamp(units * 0.55f, 8.0f, 28.0f);
    const float pad = 8 * placed.scale.x;
    const Rect box{rect.x + pad, rect.y, rect.width - 2 * pad, rect.height};
    if (box.width <= 0) return;

    const std::string shown = field.displayText();
    const bool empty = shown.empty();
    std::vector<TextRun> runs(1);
    runs.front().text = empty ? field.placeholder() : shown;
    TextRequest request;
    request.runs = &runs;
    request.pixelScale = unitPixels;
    request.pixelSize = fontUnits * unitPixels;
    request.color = empty ? Color{0.45f, 0.45f, 0.45f, 1} : Color{0.1f, 0.1f, 0.1f, 1};
    request.align = TextAlign::Left;
    const TextBlock& block = _text->Render(request);
    const float w = static_cast<float>(block.width) / outScale;
    // An empty text may give a block without height; the caret still needs one, so the font's size
    // is used.
    const float h =
        block.height > 0 ? static_cast<float>(block.height) / outScale : fontUnits * placed.scale.y;
    // A long text shows its end, where typing happens.
    const float x = w > box.width ? box.xMax() - w : box.x;
    const float y = box.y + (box.height - h) / 2;
    // Cuts a long text to the padded box. A turned field cannot be clipped, and then there is
    // nothing to pop at the end either.
    const bool clipped = PushClip(box, m);
    if (block.texture && !runs.front().text.empty())
        DrawQuad(block.texture, {x, y, w, h}, {255, 255, 255, Channel(alpha)}, m);
    // The caret blinks by the clock: it shows for the first 0.6 of each second, so at 12.3 but not
    // at 12.7.
    if (field.isFocused() && std::fmod(app.time().realtimeSinceStartup(), 1.0) < 0.6) {
        // With a placeholder on show the caret stays at its left edge.
        float caretX = x;
        if (!empty) {
            // The caret counts characters; measure the shown text up to it.
            const std::string before(
                varn::utf8::Truncate(shown, static_cast<std::size_t>(std::max(0, field.caretPosition()))));
            caretX = x + static_cast<float>(_text->MeasureWidth(before, request.pixelSize)) / outScale;
        }
        // At least one unit wide, so it does not vanish on a node scaled down.
        DrawQuad(nullptr, {caretX, y, std::max(1.0f, 2 * placed.scale.x), h}, Tint(request.color, alpha), m);
    }
    if (clipped) PopClip();
}

bool Renderer::PushClip(const Rect& box, const Affine& m) {
    // Pieces held back so far were meant to be drawn without this clip, so they go out before it
    // is set.
    EndBackground();
    // SDL clips to upright rectangles only. False tells the caller that nothing was pushed and
    // that it must not call PopClip.
    if (!m.axisAligned()) return false;
    const Vector2 p = m.Apply({box.x, box.y});
    const Vector2 q = m.Apply({box.xMax(), box.yMax()});
    // Rounded outwards so that partly covered pixels stay visible: from 10.3 to 20.2 the clip runs
    // from 10 to 21, a width of 11.
    SDL_Rect clip{static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)), 0, 0};
    clip.w = std::max(0, static_cast<int>(std::ceil(q.x)) - clip.x);
    clip.h = std::max(0, static_cast<int>(std::ceil(q.y)) - clip.y);
    if (!_clips.empty()) {
        SDL_Rect inter{};
        // Without any overlap an empty clip is pushed, so that whatever is nested deeper stays
        // hidden as well. The top of the stack already holds the overlap of all clips outside it,
        // so comparing with that one is enough.
        if (!SDL_IntersectRect(&clip, &_clips.back(), &inter)) inter = {clip.x, clip.y, 0, 0};
        clip = inter;
    }
    _clips.push_back(clip);
    // SDL takes an empty clip rectangle as "no clipping"; one pixel off the output hides all.
    const SDL_Rect none{-2, -2, 1, 1};
    SDL_RenderSetClipRect(_renderer, clip.w > 0 && clip.h > 0 ? &clip : &none);
    return true;
}

void Renderer::PopClip() {
    // Needs a matching PushClip that returned true, since popping an empty stack is undefined.
    _clips.pop_back();
    if (_clips.empty()) {
        SDL_RenderSetClipRect(_renderer, nullptr);
        return;
    }
    // Each entry is already cut to the ones outside it, so the previous one can be set again as it
    // stands.
    const SDL_Rect& clip = _clips.back();
    const SDL_Rect none{-2, -2, 1, 1};
    SDL_RenderSetClipRect(_renderer, clip.w > 0 && clip.h > 0 ? &clip : &none);
}

void Renderer::Present() {
    // SDL does not promise the drawn picture after presenting, so a screenshot has to be taken
    // between Draw and this call.
    SDL_RenderPresent(_renderer);
}

varn::Status Renderer::SavePNG(const std::filesystem::path& path) {
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(_renderer, &w, &h) != 0 || w <= 0 || h <= 0)
        return varn::Status::Fail(1, std::string("nothing to save: ") + SDL_GetError());
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return varn::Status::Fail(1, std::string("out of memory for the screenshot: ") + SDL_GetError());
    varn::Status status = varn::Success();
    if (SDL_RenderReadPixels(_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, surface->pixels, surface->pitch) !=
        0) {
        status = varn::Status::Fail(1, std::string("cannot read the picture back: ") + SDL_GetError());
    } else {
        std::error_code ec;
        // An error here is not reported on its own: if the folder is missing, the save below fails
        // and gives the message.
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
        // Written under another name first and renamed when complete, so a failed save leaves no
        // half-written picture under the real name and an older file there stays whole.
        const std::filesystem::path partial = path.string() + ".partial";
        if (IMG_SavePNG(surface, partial.c_str()) != 0) {
            status = varn::Status::Fail(1, "cannot write " + path.string() + ": " + IMG_GetError());
            std::filesystem::remove(partial, ec);
        } else {
            std::filesystem::rename(partial, path, ec);
            if (ec) {
                status = varn::Status::Fail(1, "cannot write " + path.string() + ": " + ec.message());
                std::filesystem::remove(partial, ec);
            }
        }
    }
    // Every path after the surface was made ends here, with the outcome in status, so it is freed
    // once.
    SDL_FreeSurface(surface);
    return status;
}

}  // namespace engine::render
