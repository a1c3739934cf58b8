// PassGuard: counts how deep a container's iteration passes are nested, so that compaction
// waits for the outermost pass, and the count comes back down even when a hook throws.
#pragma once

namespace engine {

class PassGuard {
  public:
    explicit PassGuard(int& depth) : _depth(depth) { ++_depth; }
    ~PassGuard() { --_depth; }
    PassGuard(const PassGuard&) = delete;
    PassGuard& operator=(const PassGuard&) = delete;

  private:
    int& _depth;
};

}  // namespace engine
