// Page acquisition against a scripted component: the order and arguments of
// the calls, the status of every failure, and that every bitmap handed out
// is freed on every path.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bcr_types.h"
#include "imaging/acquire/PageAcquisition.h"

namespace {

// One loaded variant of the scripted component (kept loaded so its script
// and counters survive the acquisition's own load and unload).
class Fake {
public:
    // Builds the directory from the build-time fake root and the variant name, so each variant
    // (full, nomirror, nomono) is its own copy of the component. The acquisition is later pointed
    // at the same directory through dir().
    explicit Fake(const std::string& variant)
        : dir_(std::string(BCR_FAKE_COMPONENT_DIR) + variant + "/") {
        // RTLD_NOW resolves every symbol at once. The handle keeps this copy resident while the
        // acquisition opens and closes its own, so the script set here is the one the acquisition
        // meets.
        lib_ = dlopen((dir_ + bcr::kImagingComponentPath).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib_ == nullptr) return;
        reset_ = reinterpret_cast<void (*)()>(dlsym(lib_, "FakeReset"));
        set_ = reinterpret_cast<void (*)(const char*, int32_t)>(dlsym(lib_, "FakeSet"));
        get_ = reinterpret_cast<int32_t (*)(const char*)>(dlsym(lib_, "FakeGet"));
        // Clears any script and counters left in the resident copy, so each new Fake starts from
        // the fake's defaults.
        reset_();
    }
    void Reset() { reset_(); }
    ~Fake() {
        if (lib_ != nullptr) dlclose(lib_);
    }
    // Tests assert this before any other use; dlsym leaves a pointer null when a symbol is absent.
    bool loaded() const { return lib_ != nullptr && reset_ && set_ && get_; }
    const std::string& dir() const { return dir_; }
    void Set(const char* key, int32_t value) { set_(key, value); }
    int32_t Get(const char* key) { return get_(key); }

private:
    std::string dir_;
    void* lib_ = nullptr;
    void (*reset_)() = nullptr;
    void (*set_)(const char*, int32_t) = nullptr;
    int32_t (*get_)(const char*) = nullptr;
};

struct Outcome {
    int32_t status = 0;
    // Starts at -1 so a value the acquisition never wrote stands out from any it hands back.
    int32_t info = -1;
};

// Runs one acquisition against the fake. check sees the page while it is still held, and Finish is
// called only after a successful Acquire. On failure paths, everything handed out must already be
// released inside Acquire for the live counter to read zero.
Outcome Acquire(Fake& fake, std::function<void(bcr::PageAcquisition&)> check = nullptr,
                int32_t page = 1) {
    bcr::PageAcquisition a;
    a.SetComponentDirectory(fake.dir());
    Outcome r;
    r.status = a.Acquire("page.png", page, &r.info);
    if (r.status == BCR_OK) {
        if (check) check(a);
        EXPECT_EQ(a.Finish(), BCR_OK);
    }
    return r;
}

// Each case scripts one deviation from the fake's defaults and expects the status it maps to.
// After every case, success or failure, the count of bitmaps handed out and not yet freed must be
// back at zero.
TEST(AcquisitionPaths, StatusOfEveryFailureAndNoBitmapLeft) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int32_t>> script;
        int32_t status;
    } cases[] = {
        {"mode already set", {{"modeValue", 1}}, BCR_OK},
        {"mode cleared is set", {{"modeValue", 0}}, BCR_OK},
        {"mode query fails (5)", {{"modeValue", 5}}, BCR_ERR_NO_MEMORY},
        {"mode query fails (99)", {{"modeValue", 99}}, BCR_ERR_UNSUPPORTED},
        {"setting the mode fails (8)", {{"modeSetCode", 8}}, BCR_ERR_IMAGE_GROUP1},
        {"properties fail (4)", {{"propertyCode", 4}}, BCR_ERR_IMAGE_GROUP2},
        {"properties fail (112)", {{"propertyCode", 112}}, BCR_ERR_INVALID_ARG},
        {"no pages", {{"pages", 0}}, BCR_ERR_FAILED},
        {"render fails (8)", {{"toDibCode", 8}}, BCR_ERR_IMAGE_GROUP1},
        {"render fails (115)", {{"toDibCode", 115}}, BCR_ERR_IMAGE_GROUP2},
        {"render fails (116)", {{"toDibCode", 116}}, BCR_ERR_NO_MEMORY},
        {"render fails (199)", {{"toDibCode", 199}}, BCR_ERR_UNSUPPORTED},
        {"render fails (7)", {{"toDibCode", 7}}, BCR_ERR_FAILED},
        {"mirror fails (1)", {{"mirrorCode", 1}}, BCR_ERR_NONE_READ},
        {"mirror fails (2)", {{"mirrorCode", 2}}, BCR_ERR_STATUS_TWO},
        {"mirror fails (5)", {{"mirrorCode", 5}}, BCR_ERR_FAILED},
        {"freeing fails (2)", {{"freeCode", 2}}, BCR_ERR_STATUS_TWO},
        {"grey conversion fails (-3)", {{"greyCode", -3}}, BCR_ERR_UNSUPPORTED},
        {"grey conversion fails (-2)", {{"greyCode", -2}}, BCR_ERR_NO_MEMORY},
        {"1-bit page, mono conversion fails (113)",
         {{"bits", 1}, {"greyCode", 113}},
         BCR_ERR_FAILED},
        {"2 bits per pixel", {{"bits", 2}}, BCR_ERR_UNSUPPORTED},
        {"32 bits per pixel", {{"bits", 32}}, BCR_ERR_UNSUPPORTED},
        {"16-entry colour table", {{"tableEntries", 16}}, BCR_ERR_FAILED},
        {"4-bit grey bitmap", {{"greyBits", 4}}, BCR_ERR_FAILED},
    };
    Fake fake("full");
    ASSERT_TRUE(fake.loaded());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Resetting before each case keeps one case's script and counters out of the next.
        fake.Reset();
        for (const auto& kv : c.script) fake.Set(kv.first, kv.second);
        EXPECT_EQ(Acquire(fake).status, c.status);
        EXPECT_EQ(fake.Get("live"), 0) << "bitmaps left";
    }
}

// For each depth the fake hands out a 6 x 4 page. A 1-bit page must go through the mono conversion
// once, at 100 x 100 into 8 bits. Every other depth must go through the grey conversion once into
// 8 bits.
TEST(AcquisitionPaths, ConversionByDepthAndThePageHandedOut) {
    Fake fake("full");
    ASSERT_TRUE(fake.loaded());
    struct Case {
        int32_t bits;
        int monoCalls, greyCalls;
    } cases[] = {{1, 1, 0}, {4, 0, 1}, {8, 0, 1}, {24, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        fake.Reset();
        fake.Set("bits", c.bits);
        const Outcome r = Acquire(
            fake,
            [](bcr::PageAcquisition& a) {
                EXPECT_EQ(a.Width(), 6);
                EXPECT_EQ(a.Height(), 4);
                // Six bytes per row, padded up to a multiple of four.
                EXPECT_EQ(a.Stride(), 8);
                // The first row in memory is the page's top row.
                for (int y = 0; y < 4; ++y) EXPECT_EQ(a.Pixels()[y * 8 + 5], 10 * y);
            },
            3);
        EXPECT_EQ(r.status, BCR_OK);
        EXPECT_EQ(r.info, 150);
        // The 1-based page asked for reaches the component unchanged.
        EXPECT_EQ(fake.Get("lastPage"), 3);
        // After acquisition the fake records mode 1 and mirror mode 2, whatever its defaults were.
        EXPECT_EQ(fake.Get("modeValue"), 1);
        EXPECT_EQ(fake.Get("mirrorMode"), 2);
        EXPECT_EQ(fake.Get("monoCalls"), c.monoCalls);
        EXPECT_EQ(fake.Get("greyCalls"), c.greyCalls);
        if (c.monoCalls) {
            EXPECT_EQ(fake.Get("monoX"), 100);
            EXPECT_EQ(fake.Get("monoY"), 100);
            EXPECT_EQ(fake.Get("monoBits"), 8);
        } else {
            EXPECT_EQ(fake.Get("greyBits"), 8);
        }
        EXPECT_EQ(fake.Get("live"), 0);
    }
}

// Variants built without one function. The mirror function is needed on every page, so its absence
// fails even the default page.
TEST(AcquisitionPaths, MissingFunctions) {
    Fake noMirror("nomirror");
    ASSERT_TRUE(noMirror.loaded());
    EXPECT_EQ(Acquire(noMirror).status, BCR_ERR_FAILED);

    // Without the 1-bit conversion only 1-bit pages fail.
    Fake noMono("nomono");
    ASSERT_TRUE(noMono.loaded());
    EXPECT_EQ(Acquire(noMono).status, BCR_OK);
    // Same fake, not reset, now scripted for a 1-bit page, which is the only depth that needs the
    // missing conversion.
    noMono.Set("bits", 1);
    EXPECT_EQ(Acquire(noMono).status, BCR_ERR_FAILED);
    EXPECT_EQ(noMono.Get("live"), 0);
}

// Fixed input-to-result pairs for both translation functions. Codes outside every listed group
// fall to -1: 0, 6, -4 and 200 for imaging; 0, 3 and -14 for conversion.
TEST(AcquisitionPaths, ErrorCodeTables) {
    const std::pair<int32_t, int32_t> imaging[] = {
        {1, -5},   {8, -5},   {114, -5}, {2, -4}, {3, -4},  {112, -4},
        {113, -4}, {4, -6},   {115, -6}, {5, -2}, {10, -2}, {116, -2},
        {99, -3},  {199, -3}, {0, -1},   {6, -1}, {-4, -1}, {200, -1}};
    for (const auto& p : imaging) EXPECT_EQ(bcr::MapImagingCode(p.first), p.second) << p.first;
    const std::pair<int32_t, int32_t> conversion[] = {
        {1, -8}, {2, -9}, {-4, -4}, {-3, -3}, {-2, -2}, {-1, -1}, {0, -1}, {3, -1}, {-14, -1}};
    for (const auto& p : conversion) EXPECT_EQ(bcr::ConvertErrorCode(p.first), p.second) << p.first;
}

}  // namespace
