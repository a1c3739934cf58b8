// Helpers for the renderer tests: a device with an offscreen renderer, and the picture it
// drew, read back from the PNG it wrote (so every check goes through SavePNG).
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/Renderer.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/PngPicture.h"

namespace engine::testing {

struct Rgba {
    int r = 0, g = 0, b = 0, a = 0;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // RGBA32

    Rgba At(int x, int y) const {
        const auto* p =
            reinterpret_cast<const std::uint8_t*>(&pixels.at(static_cast<std::size_t>(y) * width + x));
        return {p[0], p[1], p[2], p[3]};
    }
    // Pixels in [x0, x1) x [y0, y1) for which the predicate holds.
    int Count(int x0, int y0, int x1, int y1, const std::function<bool(Rgba)>& pred) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x) n += pred(At(x, y)) ? 1 : 0;
        return n;
    }
};

inline Picture ReadPng(const std::filesystem::path& file) {
    varn::testing::PngPicture png = varn::testing::ReadPng(file);
    if (!png.error.empty()) ADD_FAILURE() << png.error;
    return {png.width, png.height, std::move(png.pixels)};
}

// A device on a simulated clock with an offscreen renderer of the same size as its screen.
struct RenderDevice : TestDevice {
    explicit RenderDevice(int width = 540, int height = 960) {
        app.SetScreenSize({static_cast<float>(width), static_cast<float>(height)});
        render::RendererOptions options;
        options.offscreen = true;
        options.width = width;
        options.height = height;
        options.background = Color::Black();
        auto created = render::Renderer::Create(options);
        if (!created) {
            ADD_FAILURE() << created.error().message;
            return;
        }
        renderer = std::move(created).value();
    }

    // Draws the App as it is now and reads back the PNG.
    Picture Snapshot(const std::string& name = "shot.png") {
        renderer->Draw(app);
        const auto file = dir / name;
        auto saved = renderer->SavePNG(file);
        EXPECT_TRUE(saved.ok()) << (saved.ok() ? "" : saved.error().message);
        renderer->Present();
        KeepArtifact(file, name);
        return ReadPng(file);
    }

    // The pictures stay in the build tree (test-artifacts/render/<test>-<name>) for a look.
    static void KeepArtifact(const std::filesystem::path& file, const std::string& name) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        if (!info) return;
        const std::filesystem::path dir = VARN_RENDER_ARTIFACTS;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::filesystem::copy_file(
            file, dir / (std::string(info->test_suite_name()) + "." + info->name() + "-" + name),
            std::filesystem::copy_options::overwrite_existing, ec);
    }

    std::unique_ptr<render::Renderer> renderer;
};

inline bool IsRed(Rgba p) {
    return p.r > 200 && p.g < 60 && p.b < 60;
}
inline bool IsBlack(Rgba p) {
    return p.r < 30 && p.g < 30 && p.b < 30;
}
inline bool IsWhite(Rgba p) {
    return p.r > 225 && p.g > 225 && p.b > 225;
}

}  // namespace engine::testing
