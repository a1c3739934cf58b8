// WindowShot: draws a device's screen with the offscreen renderer into
// test-artifacts/windows/<name>.png, for a person to look at, and checks the picture is not
// blank and that each named widget is shown inside the portrait screen. DrawPicture draws it
// into a window of any size (the screen letterboxed in it, as the game's window shows it) and
// hands back the pixels.
#pragma once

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
#include "tests/support/PngPicture.h"

namespace varn::testing {

using Picture = PngPicture;

inline Picture DrawPicture(engine::App& app, const std::string& name, int width, int height) {
    Picture picture;
    engine::render::RendererOptions options;
    options.offscreen = true;
    options.resizable = false;
    options.width = width;
    options.height = height;
    auto created = engine::render::Renderer::Create(options);
    EXPECT_TRUE(created.ok()) << created.error().message;
    if (!created.ok()) return picture;
    auto renderer = std::move(created).value();
    engine::ScopedCurrentApp current(app);
    renderer->Draw(app);
    const std::filesystem::path file = std::filesystem::path(VARN_WINDOW_SHOTS) / (name + ".png");
    std::filesystem::create_directories(file.parent_path());
    auto saved = renderer->SavePNG(file);
    EXPECT_TRUE(saved.ok()) << saved.error().message;
    picture = ReadPng(file);
    EXPECT_TRUE(picture.error.empty()) << picture.error;
    return picture;
}

inline void WindowShot(engine::App& app, const std::string& name, const std::vector<std::string>& widgets) {
    SCOPED_TRACE("picture " + name);
    const Picture picture = DrawPicture(app, name, 540, 960);
    ASSERT_EQ(picture.width, 540);
    ASSERT_EQ(picture.height, 960);
    std::map<Uint32, int> colours;
    for (Uint32 pixel : picture.pixels) ++colours[pixel];
    const int pixels = picture.width * picture.height;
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
