// Suspend, Resume, Terminate and the cancellation poll's time slices.
#include <gtest/gtest.h>

#include <vector>

#include "decoder/detect/Cancellation.h"
#include "parvel.h"

namespace {

std::vector<uint32_t> g_sleeps;
bcr::ControlState* g_resumeAfter = nullptr;
size_t g_resumeAt = 0;

void RecordSleep(uint32_t ms) {
    g_sleeps.push_back(ms);
    if (g_resumeAfter && g_sleeps.size() == g_resumeAt) g_resumeAfter->paused = 0;
}

class Control : public ::testing::Test {
protected:
    void SetUp() override {
        g_sleeps.clear();
        g_resumeAfter = nullptr;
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

TEST_F(Control, PauseSlices) {
    struct Case {
        int32_t ms;
        std::vector<uint32_t> sleeps;
    };
    const Case cases[] = {
        {50, {}},                                      // below 100: not held at all
        {99, {}},
        {100, {1}},                                    // one slice of 1 ms
        {1000, std::vector<uint32_t>(10, 10)},         // 10 slices of 10 ms = 100 ms
        {10000, std::vector<uint32_t>(100, 100)},      // 100 slices of 100 ms = 10 s
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        g_sleeps.clear();
        Suspend(c.ms);
        EXPECT_EQ(bcrPollCancel(), 0);
        EXPECT_EQ(g_sleeps, c.sleeps);
        Resume();
    }
}

TEST_F(Control, ResumeEndsThePauseAfterTheCurrentSlice) {
    Suspend(1000);
    g_resumeAfter = &bcr::LibraryControl();
    g_resumeAt = 3;
    EXPECT_EQ(bcrPollCancel(), 0);
    EXPECT_EQ(g_sleeps.size(), 3u);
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
    EXPECT_GE(held, std::chrono::milliseconds(95));  // ten slices of 10 ms
}

}  // namespace
