// LogSink: where the room client and service write their log lines. The owner decides the
// destination (a file in the daemon, the debug log in the game); nothing here writes to a
// console on its own. Lines never carry secrets such as rejoin tokens.
#pragma once

#include <functional>
#include <string_view>

namespace varn::wire {

enum class LogLevel { Debug = 0, Info = 1, Warn = 2, Error = 3 };

using LogSink = std::function<void(LogLevel, std::string_view)>;

}  // namespace varn::wire
