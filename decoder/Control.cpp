// A library's own control variables and cancellation poll. This one source is
// compiled separately into the decoder library and into the detector library
// (hidden symbols), so each library stops, pauses and resumes on its own.
#include <chrono>
#include <thread>

#include "decoder/detect/Cancellation.h"

namespace bcr {
namespace {

ControlState g_control;

void RealSleep(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::atomic<SleepFunction> g_sleep{&RealSleep};

}  // namespace

ControlState& LibraryControl() { return g_control; }

void SetSleepFunction(SleepFunction sleep) { g_sleep.store(sleep ? sleep : &RealSleep); }

}  // namespace bcr

int32_t bcrPollCancel() { return bcr::PollControl(bcr::g_control, bcr::g_sleep.load()); }
