// varn-bot: a headless device that plays one match like a person (see BotPlayer.h).
#include <signal.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "apps/varn-bot/BotOptions.h"
#include "apps/varn-bot/BotPlayer.h"
#include "engine/core/Log.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            std::cout << varn::bot::BotUsage();
            return 0;
        }
    }
    auto options = varn::bot::ParseBotOptions(args);
    if (!options) {
        std::cerr << "varn-bot: " << options.error().message << "\n" << varn::bot::BotUsage();
        return 2;
    }
    // The game's own log goes to stderr, warnings and worse only unless a trace is asked for
    // (--debug-log, or VARN_BOT_DEBUG): stdout is the bot's report.
    const bool debug = options.value().debugLog || std::getenv("VARN_BOT_DEBUG");
    engine::Log::SetSink([debug](engine::LogLevel level, std::string_view line) {
        if (level >= engine::LogLevel::Warning || debug) std::cerr << line << "\n";
    });
    // A stop (the soak runner's, or Ctrl-C) ends the match as a closed game would, so the link
    // says goodbye and the bot's temporary folder goes with it.
    struct sigaction stop {};
    stop.sa_handler = [](int) { varn::bot::BotPlayer::RequestStop(); };
    sigemptyset(&stop.sa_mask);
    for (int signal : {SIGINT, SIGTERM}) ::sigaction(signal, &stop, nullptr);
    try {
        varn::bot::BotPlayer bot(options.value(), std::cout, std::cerr);
        return bot.Run();
    } catch (const std::exception& e) {
        std::cerr << "varn-bot: " << e.what() << "\n";
        return 3;
    }
}
