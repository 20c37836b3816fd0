// The cancellation poll and the three control variables (pause flag, pause
// duration, stop flag) of one library.
//
// The detection engine is linked into both the decoder and the detector
// library; each library defines its own ControlState and its own
// bcrPollCancel(), so Suspend/Resume/Terminate on one library never reach the
// other. Every long loop calls bcrPollCancel() between steps and returns
// BCR_ERR_CANCELLED at once when it reports a stop.
#pragma once

#include <atomic>
#include <cstdint>

namespace bcr {

struct ControlState {
    std::atomic<uint8_t> paused{0};
    std::atomic<uint32_t> pauseMs{0};
    std::atomic<uint8_t> stopped{0};
};

// Sleeps for the given number of milliseconds; replaceable so that tests can
// count the time slices of a paused poll without waiting.
using SleepFunction = void (*)(uint32_t ms);

// Longest single sleep of a paused poll: the poll looks at the pause and stop
// flags after every step.
constexpr uint32_t kPauseStepMs = 5;

// The poll over one state: -14 when stopped; while paused, a hold of n x n
// milliseconds (n = pause duration / 100, so nothing below 100) slept in steps
// of at most kPauseStepMs, ending as soon as the pause is found cleared after
// a step, or with -14 as soon as the stop flag is found set.
int32_t PollControl(ControlState& state, SleepFunction sleep);

int32_t SuspendControl(ControlState& state, int32_t ms);
int32_t ResumeControl(ControlState& state);
int32_t TerminateControl(ControlState& state);

// Defined once per library.
ControlState& LibraryControl();
void SetSleepFunction(SleepFunction sleep);  // nullptr restores the real sleep

}  // namespace bcr

// The library's cancellation poll: 0, or BCR_ERR_CANCELLED (-14).
int32_t bcrPollCancel();
