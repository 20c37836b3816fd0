// The exported entry of the decoder library: validation order, outputs and
// list deletion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "parvel.h"

namespace {

// Call holds one valid call to bcrDecodeSymbols: a white 100 x 100 page, one EAN-13 code and a
// linear region at level 0. Each test changes a field or two and then runs it.
struct Call {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(100 * 100, 255);
    int32_t width = 100, height = 100, stride = 100;
    std::vector<int32_t> codes{BCR_SYM_EAN13};
    bcrDetectedInfo region{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 'L', 0};
    // A non-null address that is never dereferenced; it shows whether the entry wrote to list.
    bcrDecodedInfo* sentinelList = reinterpret_cast<bcrDecodedInfo*>(0x1);
    bcrDecodedInfo* list = sentinelList;
    // Starts at 77 so that a write of 0 can be seen.
    int32_t count = 77;

    int32_t Run(bool nullList = false, bool nullCount = false) {
        // An emptied vector goes in as a null pointer. This is how the cases pass null pixels or
        // null codes, together with a code count of 0.
        return bcrDecodeSymbols(pixels.empty() ? nullptr : pixels.data(), width, height, stride,
                                codes.empty() ? nullptr : codes.data(),
                                static_cast<int32_t>(codes.size()), region, 0,
                                nullList ? nullptr : &list, nullCount ? nullptr : &count, nullptr);
    }
};

// With either output null, the entry refuses the call and leaves the other output untouched.
TEST(DecodeEntry, NullOutputsAreRefusedAndNothingIsWritten) {
    Call c;
    EXPECT_EQ(c.Run(true, false), BCR_ERR_INVALID_ARG);
    EXPECT_EQ(c.count, 77);
    EXPECT_EQ(c.Run(false, true), BCR_ERR_INVALID_ARG);
    EXPECT_EQ(c.list, c.sentinelList);
}

struct ArgCase {
    const char* name;
    void (*mutate)(Call&);
    int32_t expected;
};

// Each case breaks one thing of a valid call; the outputs are always reset.
const ArgCase kArgCases[] = {
    {"valid blank page", [](Call&) {}, BCR_NOT_FOUND},
    {"null pixels", [](Call& c) { c.pixels.clear(); }, BCR_ERR_INVALID_ARG},
    {"zero width", [](Call& c) { c.width = 0; }, BCR_ERR_INVALID_ARG},
    {"negative height", [](Call& c) { c.height = -5; }, BCR_ERR_INVALID_ARG},
    {"zero stride", [](Call& c) { c.stride = 0; }, BCR_ERR_INVALID_ARG},
    {"stride = width accepted", [](Call& c) { c.stride = c.width; }, BCR_NOT_FOUND},
    {"stride = width - 1", [](Call& c) { c.stride = c.width - 1; }, BCR_ERR_INVALID_ARG},
    {"null codes", [](Call& c) { c.codes.clear(); }, BCR_ERR_INVALID_ARG},
    {"36 x 36 is searched", [](Call& c) { c.width = c.height = c.stride = 36; }, BCR_NOT_FOUND},
    {"35 x 37 is too small (before region test)",
     [](Call& c) {
         // A kind of 0 would be refused, yet BCR_NOT_FOUND comes back. So a side below 36 ends the
         // call before the region is checked.
         c.width = c.stride = 35;
         c.height = 37;
         c.region.kind = 0;
     },
     BCR_NOT_FOUND},
    {"9 x 200 is too small",
     [](Call& c) {
         c.width = c.stride = 9;
         c.height = 200;
         // Code 0 would be unsupported, so the size test also comes before the code test.
         c.codes = {0};
     },
     BCR_NOT_FOUND},
    {"kind all zero", [](Call& c) { c.region.kind = 0; }, BCR_ERR_INVALID_ARG},
    {"kind M accepted", [](Call& c) { c.region.kind = 'M'; }, BCR_NOT_FOUND},
    {"level 5", [](Call& c) { c.region.level = 5; }, BCR_ERR_INVALID_ARG},
    {"level -1", [](Call& c) { c.region.level = -1; }, BCR_ERR_INVALID_ARG},
    {"bow-tie region",
     [](Call& c) {
         // Taken in order, the corners (0,0), (50,50), (50,0), (0,50) give edges that cross.
         c.region.corner[0] = {0, 0};
         c.region.corner[1] = {50, 50};
         c.region.corner[2] = {50, 0};
         c.region.corner[3] = {0, 50};
     },
     BCR_ERR_INVALID_ARG},
    {"square region",
     [](Call& c) {
         c.region.corner[0] = {0, 0};
         c.region.corner[1] = {50, 0};
         c.region.corner[2] = {50, 50};
         c.region.corner[3] = {0, 50};
     },
     BCR_NOT_FOUND},
    {"bad region before bad code",
     [](Call& c) {
         // Both the region and the code are bad, and BCR_ERR_INVALID_ARG wins, so the region is
         // checked before the codes.
         c.region.level = 9;
         c.codes = {11};
     },
     BCR_ERR_INVALID_ARG},
    {"code 0 beside valid codes",
     [](Call& c) {
         // One unsupported code among valid ones fails the whole call.
         c.codes = {5, 0, 6};
     },
     BCR_ERR_UNSUPPORTED},
    {"code 11", [](Call& c) { c.codes = {11}; }, BCR_ERR_UNSUPPORTED},
    {"code -1 after valid",
     [](Call& c) {
         c.codes = {10, 2, -1};
     },
     BCR_ERR_UNSUPPORTED},
    {"every code with duplicates", [](Call& c) { c.codes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 5}; },
     BCR_NOT_FOUND},
};

TEST(DecodeEntry, ValidationOrderAndOutputs) {
    for (const auto& tc : kArgCases) {
        SCOPED_TRACE(tc.name);
        Call c;
        tc.mutate(c);
        // Sizes the buffer to stride * height for the changed fields. The max with 1 keeps zero or
        // negative sizes at one row or column: height -5 with stride 100 gives 100 bytes. An
        // emptied buffer stays empty, so the null-pixels case still passes null.
        c.pixels.resize(c.pixels.empty() ? 0
                                         : size_t(std::max(c.stride, 1)) * std::max(c.height, 1));
        EXPECT_EQ(c.Run(), tc.expected);
        // Every case, BCR_NOT_FOUND included, leaves list null and count 0.
        EXPECT_EQ(c.list, nullptr);
        EXPECT_EQ(c.count, 0);
    }
}

TEST(DecodeEntry, DeleteListRules) {
    // A null list is accepted only with count 0. Null with a positive count, or any negative
    // count, is refused.
    EXPECT_EQ(bcrDeleteDecodedInfoList(nullptr, 0), BCR_OK);
    EXPECT_EQ(bcrDeleteDecodedInfoList(nullptr, 3), BCR_ERR_INVALID_ARG);
    bcrDecodedInfo local{};
    EXPECT_EQ(bcrDeleteDecodedInfoList(&local, -1), BCR_ERR_INVALID_ARG);

    // A list as the library hands it out: malloc'd array, malloc'd texts, one
    // text left null.
    auto* list = static_cast<bcrDecodedInfo*>(std::calloc(2, sizeof(bcrDecodedInfo)));
    // calloc leaves list[1].text null, so deletion has to pass over a null text.
    list[0].text = static_cast<char*>(std::malloc(4));
    std::memcpy(list[0].text, "abc", 4);
    EXPECT_EQ(bcrDeleteDecodedInfoList(list, 2), BCR_OK);  // sanitizers watch the frees
}

}  // namespace
