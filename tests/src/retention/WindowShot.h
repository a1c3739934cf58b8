// WindowShot: draws a device's screen with the offscreen renderer into
// test-artifacts/windows/<name>.png, for a person to look at, and checks the picture is not
// blank and that each named widget is shown inside the portrait screen.
#pragma once

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/app/App.h"
#include "engine/core/Node.h"
#include "engine/render/Renderer.h"
#include "engine/scene/SceneManager.h"

namespace varn::testing {

inline void WindowShot(engine::App& app, const std::string& name, const std::vector<std::string>& widgets) {
    SCOPED_TRACE("picture " + name);
    engine::render::RendererOptions options;
    options.offscreen = true;
    options.resizable = false;
    auto created = engine::render::Renderer::Create(options);
    ASSERT_TRUE(created.ok()) << created.error().message;
    auto renderer = std::move(created).value();
    engine::ScopedCurrentApp current(app);
    renderer->Draw(app);
    const std::filesystem::path file = std::filesystem::path(VARN_WINDOW_SHOTS) / (name + ".png");
    std::filesystem::create_directories(file.parent_path());
    auto saved = renderer->SavePNG(file);
    ASSERT_TRUE(saved.ok()) << saved.error().message;

    SDL_Surface* loaded = IMG_Load(file.c_str());
    ASSERT_NE(loaded, nullptr) << IMG_GetError();
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    ASSERT_NE(s, nullptr);
    std::map<Uint32, int> colours;
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x)
            ++colours[static_cast<const Uint32*>(s->pixels)[y * (s->pitch / 4) + x]];
    const int pixels = s->w * s->h;
    EXPECT_EQ(s->w, 540);
    EXPECT_EQ(s->h, 960);
    SDL_FreeSurface(s);
    int largest = 0;
    for (const auto& [colour, count] : colours) largest = std::max(largest, count);
    EXPECT_GT(colours.size(), 20u) << "widgets and text show";
    EXPECT_LT(largest, pixels * 98 / 100);

    for (const std::string& path : widgets) {
        engine::Node* node = app.scenes().FindInScenes(path);
        ASSERT_NE(node, nullptr) << path;
        EXPECT_TRUE(node->activeInHierarchy()) << path << " is not shown";
        const auto r = node->ScreenRect();
        EXPECT_TRUE(r.width > 0 && r.height > 0 && r.x >= -0.5f && r.y >= -0.5f && r.xMax() <= 540.5f &&
                    r.yMax() <= 960.5f)
            << path << " at " << r.x << "," << r.y << " size " << r.width << "x" << r.height;
    }
}

}  // namespace varn::testing
