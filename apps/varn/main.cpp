// varn: the game window. Without a display it says so and stops; screenshots need none.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "apps/varn/GameWindow.h"
#include "apps/varn/VarnOptions.h"

// The exit code tells how far the program got: 2 for a bad command line, 3 when the window could
// not be opened, 4 for an exception; otherwise it is what Run or Screenshot answers.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto options = varn::app::ParseVarnOptions(args);
    if (!options) {
        std::cerr << "varn: " << options.error().message << "\n" << varn::app::VarnUsage();
        return 2;
    }
    // Answered before any window is opened, so the help needs no display. An argument that can't
    // be parsed still wins over --help.
    if (options.value().help) {
        std::cout << varn::app::VarnUsage();
        return 0;
    }
    try {
        auto window = varn::app::GameWindow::Open(options.value());
        if (!window) {
            std::cerr << "varn: " << window.error().message << "\n";
            if (!options.value().screenshot)
                std::cerr << "varn: without a display, ./play runs a headless match instead.\n";
            return 3;
        }
        return options.value().screenshot ? window.value()->Screenshot() : window.value()->Run();
    } catch (const std::exception& e) {
        std::cerr << "varn: " << e.what() << "\n";
        return 4;
    }
}
