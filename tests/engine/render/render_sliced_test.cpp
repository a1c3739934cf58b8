// Sliced images: the corners keep their size at any box size, the edges and the centre stretch,
// a box smaller than its borders shrinks them, tint and rotation apply, and bad border fields
// are refused by the loader with the field's name.
#include <gtest/gtest.h>

#include <string>

#include "engine/scene/LayoutLoader.h"
#include "engine/ui/Image.h"
#include "tests/engine/render/RenderTestSupport.h"

namespace engine::testing {
namespace {

// 12 x 12 with a 4-pixel border: white corners, green edges, blue centre. A stretched simple
// image would grow the white corners with the box; a sliced one must not.
void WriteSliceFixture(const std::filesystem::path& file) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 12, 12, 32, SDL_PIXELFORMAT_RGBA32);
    // A failed ASSERT returns from this helper and not from the calling test, and gtest allows it
    // only in functions that return void.
    ASSERT_NE(s, nullptr);
    auto* px = static_cast<std::uint32_t*>(s->pixels);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) {
            // Columns 0 to 3 and 8 to 11 are border and 4 to 7 the middle, and rows are split
            // alike. Pixel (2, 5) sets only edgeX, so it is green; (2, 2) sets both and is white.
            const bool edgeX = x < 4 || x >= 8;
            const bool edgeY = y < 4 || y >= 8;
            const std::uint32_t c = edgeX && edgeY   ? SDL_MapRGBA(s->format, 255, 255, 255, 255)
                                    : edgeX || edgeY ? SDL_MapRGBA(s->format, 0, 255, 0, 255)
                                                     : SDL_MapRGBA(s->format, 0, 0, 255, 255);
            // pitch is a row's length in bytes and may include padding, so it is divided by the 4
            // bytes of a pixel to step in 32-bit units.
            px[y * (s->pitch / 4) + x] = c;
        }
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(IMG_SavePNG(s, file.c_str()), 0) << IMG_GetError();
    SDL_FreeSurface(s);
}

// Takes the box's top-left pixel, y running down, and writes its centre as an offset from the
// screen's top-left anchor, y running up: 40, 40, 60 x 40 becomes (70, -60). The centred pivot
// makes a rotation turn the box about its own middle. The strings go into the JSON unescaped.
std::string SlicedNode(const std::string& name, int x, int y, int w, int h, const std::string& color,
                       float rotation = 0) {
    return R"({"name": ")" + name + R"(", "anchorMin": [0, 1], "anchorMax": [0, 1], "pivot": [0.5, 0.5],
      "anchoredPosition": [)" +
           std::to_string(x + w / 2.0) + ", " + std::to_string(-(y + h / 2.0)) + R"(],
      "sizeDelta": [)" +
           std::to_string(w) + ", " + std::to_string(h) + R"(], "rotation": [0, 0, )" +
           std::to_string(rotation) +
           R"(], "components": [{"type": "Image", "sprite": "ui/slices.png", "imageType": "Sliced",
        "border": [4, 4, 4, 4], "borderScale": 2, "color": ")" +
           color + R"("}]})";
}

// The root stretches over the whole screen, so a child anchored at [0, 1] is placed from the
// screen's top-left corner.
std::string Layout(const std::string& nodes) {
    return R"({"nodes": [{"name": "Screen", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0],
      "children": [)" +
           nodes + "]}]}";
}

// Each channel may be off by 24, which absorbs rounding and slight blending but still keeps white,
// green, blue and the tinted colours apart.
bool Near(Rgba p, Rgba want) {
    return std::abs(p.r - want.r) <= 24 && std::abs(p.g - want.g) <= 24 && std::abs(p.b - want.b) <= 24;
}

TEST(RenderSliced, CornersKeepTheirSizeWhileEdgesAndCentreStretch) {
    struct Case {
        const char* name;
        int x, y, w, h;
        const char* color;
        float rotation;
        Rgba corner, edge, centre;
    };
    const Rgba white{255, 255, 255}, green{0, 255, 0}, blue{0, 0, 255}, black{0, 0, 0};
    const Case cases[] = {
        {"small box", 40, 40, 60, 40, "#FFFFFF", 0, white, green, blue},
        {"large box", 100, 200, 300, 180, "#FFFFFF", 0, white, green, blue},
        // Tint multiplies: orange over white, green and blue.
        {"tinted", 40, 500, 200, 100, "#FF8000", 0, {255, 128, 0}, {0, 128, 0}, black},
        // Turned a quarter: a 100 x 200 box shows as 200 x 100 about the same centre.
        {"turned", 290, 450, 100, 200, "#FFFFFF", 90, white, green, blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderDevice device;
        // The sprite and the layout that names it are both written before Load.
        WriteSliceFixture(device.dir / "assets" / "ui" / "slices.png");
        device.WriteLayout("Fixture", Layout(SlicedNode("Box", c.x, c.y, c.w, c.h, c.color, c.rotation)));
        device.Load("Fixture");
        const Picture shot = device.Snapshot();
        // Where the box shows on screen.
        int x = c.x, y = c.y, w = c.w, h = c.h;
        if (c.rotation != 0) {
            // A quarter turn swaps the sides but keeps the centre: 290, 450, 100 x 200 gives x =
            // 290 - 50 = 240 and y = 450 + 50 = 500, then 200 x 100. Both sums read the unswapped
            // sizes in c.
            x = c.x + (c.w - c.h) / 2;
            y = c.y + (c.h - c.w) / 2;
            std::swap(w, h);
        }
        // The corners are 8 x 8 (4 sprite pixels, borderScale 2) whatever the box size.
        for (auto [px, py] : {std::pair{x + 1, y + 1}, std::pair{x + 6, y + 6}, std::pair{x + w - 7, y + 6},
                              std::pair{x + 6, y + h - 7}, std::pair{x + w - 2, y + h - 2}}) {
            // A corner covers x to x + 7, and on the right x + w - 8 to x + w - 1. The probes at x
            // + 6 and x + w - 7 sit one pixel inside the inner limit, so a corner that shrank
            // would miss them.
            EXPECT_TRUE(Near(shot.At(px, py), c.corner)) << "corner at " << px << "," << py;
        }
        for (auto [px, py] :
             {std::pair{x + w / 2, y + 3}, std::pair{x + w / 2, y + h - 4}, std::pair{x + 3, y + h / 2},
              std::pair{x + w - 4, y + h / 2}, std::pair{x + 10, y + 3}, std::pair{x + 3, y + 10}}) {
            // x + 10 is just past the 8-pixel corner, so a corner that grew would turn this probe
            // white. In the 300-wide box a plainly stretched image would have corners 100 pixels
            // wide.
            EXPECT_TRUE(Near(shot.At(px, py), c.edge)) << "edge at " << px << "," << py;
        }
        for (auto [px, py] :
             {std::pair{x + w / 2, y + h / 2}, std::pair{x + 10, y + 10}, std::pair{x + w - 11, y + h - 11}})
            EXPECT_TRUE(Near(shot.At(px, py), c.centre)) << "centre at " << px << "," << py;
        // Both probes lie two pixels outside the box. For the turned case the lower one is (340,
        // 601), which a box left unturned, 290, 450, 100 x 200, would cover.
        EXPECT_TRUE(IsBlack(shot.At(x - 2, y + h / 2)));
        EXPECT_TRUE(IsBlack(shot.At(x + w / 2, y + h + 1)));
    }
}

// Each axis shrinks by its own ratio: 8 * 10 / 16 = 5 across and 8 * 6 / 16 = 3 down.
TEST(RenderSliced, ABoxSmallerThanItsBordersShrinksThemInProportion) {
    RenderDevice device;
    WriteSliceFixture(device.dir / "assets" / "ui" / "slices.png");
    // Borders of 8 + 8 in a 10 x 6 box: only the four corners show, 5 x 3 each.
    device.WriteLayout("Fixture", Layout(SlicedNode("Tiny", 100, 100, 10, 6, "#FFFFFF")));
    device.Load("Fixture");
    const Picture shot = device.Snapshot();
    auto white = [](Rgba p) { return Near(p, {255, 255, 255}); };
    auto lit = [](Rgba p) { return !IsBlack(p); };
    // The box holds 10 * 6 = 60 pixels, so 60 white ones leave no room for green or blue.
    EXPECT_EQ(shot.Count(100, 100, 110, 106, white), 60) << "no edge or centre in between";
    // The counted area reaches 10 pixels beyond the box on every side, so the same 60 means that
    // no lit pixel spilled over.
    EXPECT_EQ(shot.Count(90, 90, 120, 116, lit), 60) << "nothing drawn outside the box";
}

TEST(RenderSliced, BorderFieldsAreCheckedAndCopied) {
    struct Case {
        const char* fields;
        const char* message;  // empty: accepted
    };
    // The accepted border has four different numbers, so swapped sides would show. A borderScale
    // of the wrong type and one out of range get different messages.
    const Case cases[] = {
        {R"("border": [1, 2, 3, 4], "borderScale": 0.5)", ""},
        {R"("border": [1, 2, 3])", "field 'border': expected [left, bottom, right, top], four numbers >= 0"},
        {R"("border": [1, 2, -3, 4])",
         "field 'border': expected [left, bottom, right, top], four numbers >= 0"},
        {R"("border": [1, 2, "3", 4])",
         "field 'border': expected [left, bottom, right, top], four numbers >= 0"},
        {R"("border": 4)", "field 'border': expected [left, bottom, right, top], four numbers >= 0"},
        {R"("borderScale": 0)", "field 'borderScale': expected a number > 0"},
        {R"("borderScale": -2)", "field 'borderScale': expected a number > 0"},
        {R"("borderScale": "2")", "field 'borderScale': expected a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        // The fields are spliced in after a trailing comma, so each case must be a valid list of
        // JSON members.
        const std::string layout = std::string(R"({"nodes": [{"name": "Panel", "components": [
            {"type": "Image", "imageType": "Sliced", )") +
                                   c.fields + "}]}]}";
        if (std::string(c.message).empty()) {
            auto root = LayoutLoader::LoadText(layout, "S", "S.json");
            // panel points into the tree held by root, so root has to stay in scope while panel is
            // used.
            const Node* panel = root->Find("Panel");
            ASSERT_NE(panel, nullptr);
            auto copy = CloneTree(*panel);
            // The loaded node and its clone go through the same checks, so a field that CloneTree
            // forgot to copy fails here. The cast gives both list entries one type.
            for (const Node* node : {panel, static_cast<const Node*>(copy.get())}) {
                const auto* image = node->GetComponent<Image>();
                ASSERT_NE(image, nullptr);
                // The extra parentheses keep the macro from splitting its argument at the commas
                // inside the braces.
                EXPECT_EQ(image->border(), (Vector4{1, 2, 3, 4}));
                EXPECT_FLOAT_EQ(image->borderScale(), 0.5f);
                EXPECT_EQ(image->imageType(), ImageType::Sliced);
            }
            continue;
        }
        try {
            LayoutLoader::LoadText(layout, "S", "S.json");
            ADD_FAILURE() << "accepted";
        } catch (const LayoutError& e) {
            // The whole text is compared: source name, node, component type, then the field's
            // message.
            EXPECT_EQ(std::string(e.what()), std::string("S.json: Panel: Image: ") + c.message);
        }
    }
}

}  // namespace
}  // namespace engine::testing
