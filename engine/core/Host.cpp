/*
 * Keeps one current host per thread and frees a host's slots.
 */
#include "engine/core/Host.h"

namespace engine {

namespace {
thread_local Host* gCurrent = nullptr;
}  // namespace

Host::~Host() = default;

Host* Host::CurrentOrNull() {
    return gCurrent;
}

Host* Host::SwapCurrent(Host* host) {
    Host* previous = gCurrent;
    gCurrent = host;
    return previous;
}

// Popped one by one because clear() promises no destruction order.
void Host::FreeSlots() {
    while (!_slots.empty()) _slots.pop_back();
    _slotIndex.clear();
}

}  // namespace engine
