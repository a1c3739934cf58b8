// ScopedEnv: one environment variable set for the length of a test and put back afterwards.
// Header only; not for tests that run threads reading the environment meanwhile.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace varn::testing {

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : _name(name) {
        if (const char* old = std::getenv(name)) _old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (_old)
            ::setenv(_name, _old->c_str(), 1);
        else
            ::unsetenv(_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* _name;
    std::optional<std::string> _old;
};

}  // namespace varn::testing
