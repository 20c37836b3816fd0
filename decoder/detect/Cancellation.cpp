#include "decoder/detect/Cancellation.h"

#include "bcr_types.h"

namespace bcr {

int32_t PollControl(ControlState& state, SleepFunction sleep) {
    if (state.stopped.load(std::memory_order_relaxed)) return BCR_ERR_CANCELLED;
    if (!state.paused.load(std::memory_order_relaxed)) return 0;
    const uint32_t slices = state.pauseMs.load(std::memory_order_relaxed) / 100u;
    if (slices == 0) return 0;
    for (uint32_t i = 0; i < slices; ++i) {
        sleep(slices);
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
