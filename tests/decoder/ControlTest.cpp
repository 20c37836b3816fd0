// Suspend, Resume, Terminate and the cancellation poll's time slices.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "decoder/detect/Cancellation.h"
#include "parvel.h"

namespace {

std::vector<uint32_t> g_sleeps;
// After g_actAt recorded sleeps, g_act runs once (Resume or Terminate from
// "another thread"; a null action never acts).
using Action = int32_t (*)();
Action g_act = nullptr;
size_t g_actAt = 0;

void RecordSleep(uint32_t ms) {
    g_sleeps.push_back(ms);
    if (g_act && g_sleeps.size() == g_actAt) g_act();
}

uint64_t Total(const std::vector<uint32_t>& sleeps) {
    uint64_t total = 0;
    for (uint32_t ms : sleeps) total += ms;
    return total;
}

class Control : public ::testing::Test {
protected:
    void SetUp() override {
        g_sleeps.clear();
        g_act = nullptr;
        bcr::SetSleepFunction(&RecordSleep);
        Resume();
        bcr::LibraryControl().stopped = 0;
    }
    void TearDown() override {
        Resume();
        bcr::LibraryControl().stopped = 0;
        bcr::SetSleepFunction(nullptr);
    }
};

TEST_F(Control, ResumeWithoutSuspendFails) {
    EXPECT_EQ(Resume(), BCR_ERR_FAILED);
    EXPECT_EQ(Suspend(1000), BCR_OK);
    EXPECT_EQ(Resume(), BCR_OK);
    EXPECT_EQ(Resume(), BCR_ERR_FAILED);
}

// The hold is (ms / 100)^2 milliseconds, slept in short steps.
TEST_F(Control, PauseHoldsTheSquareOfTheSliceCountInShortSteps) {
    struct Case {
        int32_t ms;
        uint64_t totalMs;
        size_t steps;
    };
    const Case cases[] = {
        {50, 0, 0},                             // below 100: not held at all
        {99, 0, 0},      {100, 1, 1},           // one slice of 1 ms
        {1000, 100, 20},                        // 10 slices of 10 ms
        {1099, 100, 20}, {10000, 10000, 2000},  // 100 slices of 100 ms
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        g_sleeps.clear();
        Suspend(c.ms);
        EXPECT_EQ(bcrPollCancel(), 0);
        EXPECT_EQ(Total(g_sleeps), c.totalMs);
        EXPECT_EQ(g_sleeps.size(), c.steps);
        for (uint32_t ms : g_sleeps) EXPECT_LE(ms, bcr::kPauseStepMs);
        Resume();
    }
}

// Resume ends the hold after the current step; Terminate ends it with a stop.
// A negative or very large duration (-1 is 2^32 - 1 ms, a hold of about
// 58 000 years) is slept in the same short steps, so either is seen at once.
TEST_F(Control, ResumeAndTerminateEndAHoldAfterTheCurrentStep) {
    struct Case {
        int32_t ms;
        Action act;
        int32_t status;
    };
    const Case cases[] = {
        {1000, &Resume, 0},      {1000, &Terminate, BCR_ERR_CANCELLED},
        {-1, &Resume, 0},        {-1, &Terminate, BCR_ERR_CANCELLED},
        {INT32_MAX, &Resume, 0}, {INT32_MIN, &Terminate, BCR_ERR_CANCELLED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << (c.act == &Resume ? " Resume" : " Terminate"));
        g_sleeps.clear();
        bcr::LibraryControl().stopped = 0;
        Suspend(c.ms);
        g_act = c.act;
        g_actAt = 3;
        EXPECT_EQ(bcrPollCancel(), c.status);
        EXPECT_EQ(g_sleeps.size(), 3u);
        for (uint32_t ms : g_sleeps) EXPECT_LE(ms, bcr::kPauseStepMs);
        Resume();
    }
}

// A hold far longer than any test: after many steps the pause is still held,
// every step short.
TEST_F(Control, SuspendMinusOneKeepsHoldingInShortSteps) {
    Suspend(-1);
    g_act = &Resume;
    g_actAt = 100000;
    EXPECT_EQ(bcrPollCancel(), 0);
    EXPECT_EQ(g_sleeps.size(), 100000u);
    EXPECT_EQ(Total(g_sleeps), 100000u * bcr::kPauseStepMs);
}

TEST_F(Control, TerminateMakesEveryLaterPollCancel) {
    EXPECT_EQ(bcrPollCancel(), 0);
    EXPECT_EQ(Terminate(), BCR_OK);
    EXPECT_EQ(bcrPollCancel(), BCR_ERR_CANCELLED);
    EXPECT_EQ(bcrPollCancel(), BCR_ERR_CANCELLED);
    // Stop wins over pause.
    Suspend(1000);
    EXPECT_EQ(bcrPollCancel(), BCR_ERR_CANCELLED);
    EXPECT_TRUE(g_sleeps.empty());
}

TEST_F(Control, RealSleepHoldsAPollUnderSuspend1000) {
    bcr::SetSleepFunction(nullptr);
    Suspend(1000);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(bcrPollCancel(), 0);
    const auto held = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(held, std::chrono::milliseconds(95));  // 100 ms in short steps
}

// With the real sleep and a second thread: a poll held by Suspend(-1) comes
// back soon after Resume (0) or Terminate (-14) rather than after hours.
TEST_F(Control, RealSleepSuspendMinusOneEndsSoonAfterResumeOrTerminate) {
    bcr::SetSleepFunction(nullptr);
    for (Action act : {&Resume, &Terminate}) {
        SCOPED_TRACE(act == &Resume ? "Resume" : "Terminate");
        bcr::LibraryControl().stopped = 0;
        Suspend(-1);
        const auto t0 = std::chrono::steady_clock::now();
        std::thread other([act] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            act();
        });
        const int32_t status = bcrPollCancel();
        const auto held = std::chrono::steady_clock::now() - t0;
        other.join();
        EXPECT_EQ(status, act == &Resume ? 0 : BCR_ERR_CANCELLED);
        EXPECT_GE(held, std::chrono::milliseconds(100));  // it did hold
        EXPECT_LT(held, std::chrono::seconds(2));         // generous: a stop is seen within steps
        Resume();
    }
}

}  // namespace
