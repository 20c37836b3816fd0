#include "decoder/detect/Cancellation.h"

#include <algorithm>

#include "bcr_types.h"

namespace bcr {

int32_t PollControl(ControlState& state, SleepFunction sleep) {
    if (state.stopped.load(std::memory_order_relaxed)) return BCR_ERR_CANCELLED;
    if (!state.paused.load(std::memory_order_relaxed)) return 0;
    // The hold is n slices of n ms (n = pause duration / 100), slept in steps
    // of at most kPauseStepMs so that Resume and Terminate are seen at once
    // whatever the duration (a duration of 2^32 - 1 holds for millennia).
    const uint64_t slices = state.pauseMs.load(std::memory_order_relaxed) / 100u;
    uint64_t remainingMs = slices * slices;
    while (remainingMs > 0) {
        const uint32_t stepMs =
            static_cast<uint32_t>(std::min<uint64_t>(remainingMs, kPauseStepMs));
        sleep(stepMs);
        remainingMs -= stepMs;
        if (state.stopped.load(std::memory_order_relaxed)) return BCR_ERR_CANCELLED;
        if (!state.paused.load(std::memory_order_relaxed)) break;
    }
    return 0;
}

int32_t SuspendControl(ControlState& state, int32_t ms) {
    state.pauseMs.store(static_cast<uint32_t>(ms), std::memory_order_relaxed);
    state.paused.store(1, std::memory_order_relaxed);
    return 0;
}

int32_t ResumeControl(ControlState& state) {
    if (!state.paused.load(std::memory_order_relaxed)) return BCR_ERR_FAILED;
    state.paused.store(0, std::memory_order_relaxed);
    return 0;
}

int32_t TerminateControl(ControlState& state) {
    state.stopped.store(1, std::memory_order_relaxed);
    return 0;
}

}  // namespace bcr
