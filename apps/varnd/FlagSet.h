// FlagSet: the daemon's command-line flags. Each flag has a name, a help text and a default;
// the daemon and every hosted service register theirs before parsing, and --help lists them
// all. Accepts "--name value" and "--name=value"; switches take no value.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/Result.h"

namespace varnd {

class FlagSet {
  public:
    void AddString(const std::string& name, std::string defaultValue, std::string help);
    void AddInt(const std::string& name, long long defaultValue, std::string help);
    void AddSwitch(const std::string& name, std::string help);

    // Errors name the flag and say what it expects.
    varn::Status Parse(const std::vector<std::string>& args);

    std::string GetString(const std::string& name) const;
    long long GetInt(const std::string& name) const;
    bool GetSwitch(const std::string& name) const;
    std::string Help() const;

  private:
    enum class Kind { String, Int, Switch };
    struct Flag {
        Kind kind;
        std::string value;
        std::string help;
        std::string defaultValue;
    };
    std::map<std::string, Flag> _flags;
    std::vector<std::string> _order;
};

}  // namespace varnd
