// VarnOptions: the command line of the game window.
//   --data-dir DIR           another data directory (settings, saved profile) than the user's
//   --screenshot FILE        start offscreen, run --after SECONDS (default 3), write a PNG, exit
//   --after SECONDS          how long the game runs before the screenshot (0 to 600)
//   --scene NAME             the scene to show after the boot scene (checks and documentation)
//   --size WIDTHxHEIGHT      the window's (or the screenshot's) size in pixels (default: the
//                            screenshot 540x960; the window fits the display or opens where it
//                            was left)
//   --full-screen            the window fills the display (F11 turns it on and off)
//   --font FILE, --bold-font FILE   the text fonts (defaults: DejaVu Sans and Sans Bold; also
//                                   taken from $VARN_FONT and $VARN_BOLD_FONT)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace varn::app {

struct VarnOptions {
    std::filesystem::path dataDir;
    std::string scene;
    std::optional<std::filesystem::path> screenshot;
    double after = 3;
    int width = 540;
    int height = 960;
    bool sizeGiven = false;
    bool fullScreen = false;
    std::filesystem::path font;
    std::filesystem::path boldFont;
    bool help = false;
};

Result<VarnOptions> ParseVarnOptions(const std::vector<std::string>& args);
std::string VarnUsage();

}  // namespace varn::app
