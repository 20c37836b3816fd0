// Reads running on several threads while another thread pauses, resumes and
// stops them, through the exported functions of both libraries.
//
// Both libraries export Suspend, Resume and Terminate under the same names;
// each library's own functions are bound from its handle.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fennick.h"
#include "parvel.h"
#include "support/TestPages.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Controls {
    const char* library = "";
    int32_t (*suspend)(int32_t) = nullptr;
    int32_t (*resume)() = nullptr;
    int32_t (*terminate)() = nullptr;
};

Controls Bind(const char* file) {
    Controls c;
    c.library = file;
    void* handle = dlopen(file, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return c;
    c.suspend = reinterpret_cast<int32_t (*)(int32_t)>(dlsym(handle, "Suspend"));
    c.resume = reinterpret_cast<int32_t (*)()>(dlsym(handle, "Resume"));
    c.terminate = reinterpret_cast<int32_t (*)()>(dlsym(handle, "Terminate"));
    dlclose(handle);  // still loaded: the test is linked against it
    return c;
}

const int32_t kCodes[] = {BCR_SYM_CODE128, BCR_SYM_QR};

// A page with a Code 128 and a QR Code symbol, made by zint and qrencode.
struct TestPage {
    bcrtest::Page page;
    std::set<std::string> texts;
};

const TestPage& ThePage() {
    static const TestPage made = [] {
        TestPage t;
        t.page = bcrtest::BlankPage(640, 400);
        bcrtest::Placement bars;
        bars.cx = 220, bars.cy = 90, bars.moduleSize = 2;
        bcrtest::DrawLinear(t.page, bcrtest::ZintLinear(20, "THREADS-128"), 70, bars);
        bcrtest::Placement square;
        square.cx = 500, square.cy = 270, square.moduleSize = 4, square.angleDeg = 12;
        bcrtest::DrawModules(t.page, bcrtest::QrencodeModules("stop when told"), square);
        t.texts = {"THREADS-128", "stop when told"};
        return t;
    }();
    return made;
}

struct Outcome {
    int32_t status = -99;
    std::set<std::string> texts;
};

void Collect(bcrDecodedInfo* list, int32_t count, std::set<std::string>& texts) {
    for (int32_t i = 0; i < count; ++i) texts.insert(std::string(list[i].text, list[i].textLength));
    bcrDeleteDecodedInfoList(list, count);
}

// The decoder library alone: whole-image mode.
Outcome ReadWithDecoder(const bcrtest::Page& page) {
    Outcome out;
    bcrDetectedInfo whole{};
    whole.kind = 'L';
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    out.status = bcrDecodeSymbols(page.pixels.data(), page.width, page.height, page.width, kCodes,
                                  2, whole, BCR_OPT_READ_ALL, &list, &count, nullptr);
    Collect(list, count, out.texts);
    return out;
}

// The pass loop of a plug-in: the detector finds regions pass by pass, the
// decoder decodes each region through the detector's search context.
Outcome ReadWithDetector(const bcrtest::Page& page) {
    Outcome out;
    void* holder[1] = {nullptr};
    int32_t status = 0;
    for (int32_t pass = 4; pass >= 1 && status >= 0; --pass) {
        bcrDetectedInfo* regions = nullptr;
        int32_t regionCount = 0;
        status =
            bcrDetectSymbols(page.pixels.data(), page.width, page.height, page.width, 1, 1, 0, 0, 0,
                             0, BCR_OPT_READ_ALL, &regions, &regionCount, nullptr, 0, pass, holder);
        if (status == BCR_NOT_FOUND) status = 0;
        for (int32_t i = 0; i < regionCount && status >= 0; ++i) {
            bcrDecodedInfo* list = nullptr;
            int32_t count = 0;
            status =
                bcrDecodeSymbols(page.pixels.data(), page.width, page.height, page.width, kCodes, 2,
                                 regions[i], BCR_OPT_READ_ALL, &list, &count, holder[0]);
            Collect(list, count, out.texts);
        }
        bcrDeleteDetectedInfoList(nullptr, regions, regionCount);
    }
    bcrDeleteDetectedInfoList(holder[0], nullptr, 0);
    // Like the detector's own read loop, a failed read hands back nothing.
    if (status < 0) out.texts.clear();
    out.status = status < 0 ? status : (out.texts.empty() ? BCR_NOT_FOUND : BCR_OK);
    return out;
}

using ReadFunction = Outcome (*)(const bcrtest::Page&);

struct Path {
    const char* name;
    ReadFunction read;
    const char* library;  // the library whose pause holds the read from its start
};

// The detector path first: stopping the detector library leaves the decoder
// library free for the next path.
const Path kPaths[] = {
    {"detector", &ReadWithDetector, BCR_DETECTOR_FILE},
    {"decoder", &ReadWithDecoder, BCR_DECODER_FILE},
};

// A read that is not stopped finds every symbol of the page.
void ExpectComplete(const Outcome& o) {
    EXPECT_EQ(o.status, BCR_OK);
    EXPECT_EQ(o.texts, ThePage().texts);
}

TEST(Threads, EveryPathReadsThePageWhenLeftAlone) {
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        ExpectComplete(path.read(ThePage().page));
    }
}

// Waits for a read on another thread; a read that does not come back within
// `limit` ends the process with a failure (its thread cannot be joined).
Outcome Await(std::future<Outcome>& pending, Clock::duration limit, const char* what) {
    if (pending.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s: the read did not come back in time\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    return pending.get();
}

// Suspend(-1) holds a read from its first poll; Resume lets it go on to a
// complete result, Terminate ends it with -14, either soon (the pause is
// 2^32 - 1 ms, so a poll that sleeps it in one piece would hold for hours).
void SuspendMinusOneThen(bool terminate) {
    const bcrtest::Page& page = ThePage().page;
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        const Controls lib = Bind(path.library);
        ASSERT_TRUE(lib.suspend && lib.resume && lib.terminate) << dlerror();
        const auto t0 = Clock::now();
        ExpectComplete(path.read(page));
        const auto unpaused = Clock::now() - t0;

        ASSERT_EQ(lib.suspend(-1), BCR_OK);
        std::packaged_task<Outcome()> task([&] { return path.read(page); });
        std::future<Outcome> pending = task.get_future();
        std::thread reader(std::move(task));
        std::this_thread::sleep_for(std::chrono::milliseconds(200) + unpaused);
        EXPECT_EQ(pending.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "the pause did not hold the read";
        const int32_t status = terminate ? lib.terminate() : lib.resume();
        EXPECT_EQ(status, BCR_OK);
        // Generous: the read goes on (and needs its own time) or stops at once.
        const Outcome o = Await(pending, std::chrono::seconds(2) + 3 * unpaused, path.name);
        reader.join();
        if (terminate) {
            EXPECT_EQ(o.status, BCR_ERR_CANCELLED);
            EXPECT_TRUE(o.texts.empty());
        } else {
            ExpectComplete(o);
        }
    }
}

TEST(Threads, SuspendMinusOneThenResumeLetsTheReadGoOn) { SuspendMinusOneThen(false); }

TEST(Threads, SuspendMinusOneThenTerminateStopsTheReadAtOnce) { SuspendMinusOneThen(true); }

bool IsSubset(const std::set<std::string>& part, const std::set<std::string>& whole) {
    for (const std::string& text : part)
        if (!whole.count(text)) return false;
    return true;
}

// What a read of the stress test may end with: complete while no stop has been
// called; once a stop has been called, also -14, or what was decoded before
// the stop (a stopped region or pass only contributes nothing: 0 with some of
// the texts, or 1); -14 alone when it started after both stops. An empty
// string when the outcome is one of these.
std::string Judge(const Outcome& o, bool startedStopped, bool mayBeStopped) {
    const std::set<std::string>& all = ThePage().texts;
    bool fits = o.status == BCR_OK && o.texts == all;
    if (startedStopped) {
        fits = o.status == BCR_ERR_CANCELLED && o.texts.empty();
    } else if (mayBeStopped) {
        fits = fits ||
               ((o.status == BCR_ERR_CANCELLED || o.status == BCR_NOT_FOUND) && o.texts.empty()) ||
               (o.status == BCR_OK && !o.texts.empty() && IsSubset(o.texts, all));
    }
    if (fits) return "";
    return (startedStopped ? "after both stops: status " : "status ") + std::to_string(o.status) +
           " with " + std::to_string(o.texts.size()) + " texts";
}

// Four threads read the page, two through each path, while a fifth pauses
// and resumes both libraries in several ways and finally stops both. Every
// read ends as Judge allows.
TEST(Threads, FourReadersAndOneControllerEndWithSpecifiedStatuses) {
    const bcrtest::Page& page = ThePage().page;
    const Controls libs[] = {Bind(BCR_DECODER_FILE), Bind(BCR_DETECTOR_FILE)};
    for (const Controls& lib : libs) ASSERT_TRUE(lib.suspend && lib.resume && lib.terminate);
    std::atomic<bool> stopping{false}, stopped{false};
    std::atomic<int> readsDone{0};

    auto reader = [&](ReadFunction read) {
        std::vector<std::string> faults;
        int readsAfterStop = 0;
        while (readsAfterStop < 2) {
            const bool startedStopped = stopped.load();
            const Outcome o = read(page);
            const bool mayBeStopped = stopping.load();
            readsDone.fetch_add(1);
            if (startedStopped) ++readsAfterStop;
            const std::string fault = Judge(o, startedStopped, mayBeStopped);
            if (!fault.empty()) faults.push_back(fault);
        }
        return faults;
    };
    std::vector<std::future<std::vector<std::string>>> readers;
    for (int i = 0; i < 4; ++i)
        readers.push_back(std::async(std::launch::async, reader, kPaths[i % 2].read));

    auto pauseBoth = [&](int32_t ms, int holdMs) {
        for (const Controls& lib : libs) EXPECT_EQ(lib.suspend(ms), BCR_OK) << lib.library;
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        for (const Controls& lib : libs) EXPECT_EQ(lib.resume(), BCR_OK) << lib.library;
    };
    while (readsDone.load() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int32_t pauses[] = {-1, 1000, 250, INT32_MAX, 50, -1};
    for (int32_t ms : pauses) {
        pauseBoth(ms, 40);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (const Controls& lib : libs) EXPECT_EQ(lib.resume(), BCR_ERR_FAILED) << lib.library;
    pauseBoth(-1, 0);  // a pause cleared at once
    // Stop both while reads are held by a pause: the stop ends the hold.
    for (const Controls& lib : libs) lib.suspend(-1);
    stopping.store(true);
    for (const Controls& lib : libs) EXPECT_EQ(lib.terminate(), BCR_OK) << lib.library;
    stopped.store(true);

    for (auto& r : readers) {
        if (r.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            std::fprintf(stderr, "FAILED: a reader did not end after both stops\n");
            std::_Exit(1);
        }
        for (const std::string& fault : r.get()) ADD_FAILURE() << fault;
    }
}

}  // namespace
