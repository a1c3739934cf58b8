/*
 * Turns the arguments into a VarnOptions in one pass, stopping with a message at the first one it
 * can't accept. Fonts are filled in before the pass, so that an option overrides the environment
 * and the environment overrides the built-in default. Checks that involve two options wait until
 * the pass is over.
 */
#include "apps/varn/VarnOptions.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "engine/render/Renderer.h"

namespace varn::app {

namespace {

bool ParseNumber(const std::string& text, double& out) {
    std::istringstream in(text);
    in >> out;
    // The whole text has to be the number: "3s" and "3 " leave a character behind and are refused.
    // The stream is tested before peek, because peeking at its end sets the failbit.
    return in && in.peek() == std::char_traits<char>::eof() && std::isfinite(out);
}

}  // namespace

std::string VarnUsage() {
    return "usage: varn [--data-dir DIR] [--scene NAME] [--size WIDTHxHEIGHT] [--full-screen] [--font FILE] "
           "[--bold-font "
           "FILE]\n"
           "            [--screenshot FILE [--after SECONDS]]\n"
           "  --screenshot writes a PNG of the game after it has run for SECONDS (default 3),\n"
           "  offscreen: it needs no display.\n";
}

Result<VarnOptions> ParseVarnOptions(const std::vector<std::string>& args) {
    VarnOptions options;
    // A variable that is set but empty counts as not set.
    if (const char* font = std::getenv("VARN_FONT"); font && *font) options.font = font;
    if (const char* bold = std::getenv("VARN_BOLD_FONT"); bold && *bold) options.boldFont = bold;
    if (options.font.empty()) options.font = engine::render::kDefaultFont;
    if (options.boldFont.empty()) options.boldFont = engine::render::kDefaultBoldFont;
    bool afterGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Each call moves i on to the value, so it may be called just once per option; null means
        // the arguments have run out.
        auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--full-screen") {
            options.fullScreen = true;
        } else if (arg == "--data-dir" || arg == "--screenshot" || arg == "--after" || arg == "--size" ||
                   arg == "--scene" || arg == "--font" || arg == "--bold-font") {
            const std::string* v = value();
            if (!v || v->empty()) return Result<VarnOptions>::Fail(2, arg + " needs a value");
            if (arg == "--data-dir") options.dataDir = *v;
            if (arg == "--screenshot") options.screenshot = std::filesystem::path(*v);
            if (arg == "--font") options.font = *v;
            if (arg == "--scene") options.scene = *v;
            if (arg == "--bold-font") options.boldFont = *v;
            if (arg == "--after") {
                if (!ParseNumber(*v, options.after) || options.after < 0 || options.after > 600)
                    return Result<VarnOptions>::Fail(2,
                                                     "--after takes seconds from 0 to 600, not '" + *v + "'");
                afterGiven = true;
            }
            if (arg == "--size") {
                int w = 0;
                int h = 0;
                char x = 0;
                char rest = 0;
                // Exactly three conversions make a size: "540x960" gives three, "540x" gives two,
                // and "540x960p" gives four because rest catches the p.
                if (std::sscanf(v->c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 || x != 'x' || w < 64 ||
                    h < 64 || w > 8192 || h > 8192)
                    return Result<VarnOptions>::Fail(
                        2, "--size takes WIDTHxHEIGHT from 64 to 8192, not '" + *v + "'");
                options.width = w;
                options.height = h;
                options.sizeGiven = true;
            }
        } else {
            return Result<VarnOptions>::Fail(2, "unknown argument '" + arg + "'");
        }
    }
    // Checked here and not in the loop, so --after may come before --screenshot.
    if (afterGiven && !options.screenshot)
        return Result<VarnOptions>::Fail(2, "--after goes with --screenshot FILE");
    return options;
}

}  // namespace varn::app
