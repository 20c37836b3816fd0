// The pass loop shared by whole-image reading and the detector library, run
// on scripted steps: the order of passes and searches, the records painted
// out at each detection, the read-all rule and the statuses that end a read.
// Also the records' way through the exports, which the detector library's
// steps take.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/ExportLayer.h"
#include "decoder/PassLoop.h"

namespace {

// Every detection finds two regions; a region's id (corner 0's x) tells its
// pass, search and place: pass * 100 + search * 10 + place. A region decodes
// to one record at the region's corners unless the script says otherwise.
class ScriptedSteps : public bcr::PassSteps {
public:
    struct Detection {
        int32_t pass;
        bool linear;
        std::vector<int32_t> paintedIds;
    };

    int32_t Detect(const bcr::PassSearch& search, int32_t pass,
                   const std::vector<bcrDecodedInfo>& painted,
                   std::vector<bcrDetectedInfo>& regions) override {
        Detection seen{pass, search.linear, {}};
        for (const bcrDecodedInfo& record : painted) seen.paintedIds.push_back(record.corner[0].x);
        detections.push_back(seen);
        const int32_t searchIndex = search.linear ? 0 : 1;
        for (int32_t place = 0; place < 2; ++place) {
            bcrDetectedInfo region{};
            region.corner[0].x = pass * 100 + searchIndex * 10 + place;
            region.kind = search.linear ? 'L' : 'M';
            regions.push_back(region);
        }
        return detections.size() == failDetection ? detectionFailure : BCR_OK;
    }

    bool StopRequested() override { return detections.size() == stopAtDetection; }

    int32_t Decode(const bcr::PassSearch&, const bcrDetectedInfo& region,
                   std::vector<bcr::DecodedRecord>& records) override {
        decodedIds.push_back(region.corner[0].x);
        if (region.corner[0].x == failRegion) return regionFailure;
        bcr::DecodedRecord record;
        record.corner[0] = region.corner[0];
        record.text = std::to_string(region.corner[0].x);
        records.push_back(record);
        return BCR_OK;
    }

    std::vector<Detection> detections;
    std::vector<int32_t> decodedIds;
    size_t failDetection = 0;  // 1-based detection that answers detectionFailure
    int32_t detectionFailure = BCR_OK;
    size_t stopAtDetection = 0;  // 1-based detection after which a stop is seen
    int32_t failRegion = -1;     // region id that answers regionFailure
    int32_t regionFailure = BCR_OK;
};

const std::vector<bcr::PassSearch> kBothKinds = {{true, false, {BCR_SYM_EAN13}},
                                                 {false, true, {BCR_SYM_QR}}};

std::vector<int32_t> Ids(const std::vector<bcr::DecodedRecord>& records) {
    std::vector<int32_t> ids;
    for (const bcr::DecodedRecord& record : records) ids.push_back(record.corner[0].x);
    return ids;
}

TEST(PassLoop, ReadAllRunsEveryPassAndPaintsWhatTheLastDetectionRead) {
    ScriptedSteps steps;
    std::vector<bcr::DecodedRecord> results;
    std::vector<bcrDetectedInfo> regions;
    ASSERT_EQ(bcr::RunPasses(steps, kBothKinds, BCR_OPT_READ_ALL, results, &regions), BCR_OK);
    const std::vector<ScriptedSteps::Detection> expected = {
        {4, true, {}},          {4, false, {400, 401}}, {3, true, {410, 411}},
        {3, false, {300, 301}}, {2, true, {310, 311}},  {2, false, {200, 201}},
        {1, true, {210, 211}},  {1, false, {100, 101}},
    };
    ASSERT_EQ(steps.detections.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps.detections[i].pass, expected[i].pass);
        EXPECT_EQ(steps.detections[i].linear, expected[i].linear);
        EXPECT_EQ(steps.detections[i].paintedIds, expected[i].paintedIds);
    }
    EXPECT_EQ(Ids(results), (std::vector<int32_t>{400, 401, 410, 411, 300, 301, 310, 311, 200, 201,
                                                  210, 211, 100, 101, 110, 111}));
    EXPECT_EQ(results[5].text, "301");
    EXPECT_EQ(regions.size(), 16u);
}

// Without read-all each search stops at its first region that reads, and the
// loop after the pass in which one did; the other kind's search of that pass
// still runs.
TEST(PassLoop, FirstSymbolEndsTheSearchAndThePass) {
    ScriptedSteps steps;
    std::vector<bcr::DecodedRecord> results;
    ASSERT_EQ(bcr::RunPasses(steps, kBothKinds, 0, results, nullptr), BCR_OK);
    EXPECT_EQ(Ids(results), (std::vector<int32_t>{400, 410}));
    EXPECT_EQ(steps.decodedIds, (std::vector<int32_t>{400, 410}));
    ASSERT_EQ(steps.detections.size(), 2u);
    EXPECT_EQ(steps.detections[1].paintedIds, (std::vector<int32_t>{400}));

    // A region that reads nothing does not count: the search goes on.
    ScriptedSteps missing;
    missing.failRegion = 400;
    missing.regionFailure = BCR_NOT_FOUND;
    results.clear();
    ASSERT_EQ(bcr::RunPasses(missing, {kBothKinds[0]}, 0, results, nullptr), BCR_OK);
    EXPECT_EQ(Ids(results), (std::vector<int32_t>{401}));
}

TEST(PassLoop, StatusesThatEndTheRead) {
    const struct {
        const char* name;
        size_t failDetection;
        int32_t detectionFailure;
        size_t stopAtDetection;
        int32_t failRegion;
        int32_t regionFailure;
        int32_t status;
        std::vector<int32_t> keptIds;
        size_t detections;
    } cases[] = {
        {"nothing found goes on",
         2,
         BCR_NOT_FOUND,
         0,
         -1,
         0,
         BCR_OK,
         {400, 401, 410, 411, 300, 301, 310, 311, 200, 201, 210, 211, 100, 101, 110, 111},
         8},
        {"a failing detection",
         3,
         BCR_ERR_NO_MEMORY,
         0,
         -1,
         0,
         BCR_ERR_NO_MEMORY,
         {400, 401, 410, 411},
         3},
        {"a positive detection status", 2, 2, 0, -1, 0, 2, {400, 401}, 2},
        {"a stop after a detection", 0, 0, 2, -1, 0, BCR_ERR_CANCELLED, {400, 401}, 2},
        {"a failing region keeps what was read",
         0,
         0,
         0,
         411,
         BCR_ERR_CANCELLED,
         BCR_ERR_CANCELLED,
         {400, 401, 410},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedSteps steps;
        steps.failDetection = c.failDetection;
        steps.detectionFailure = c.detectionFailure;
        steps.stopAtDetection = c.stopAtDetection;
        steps.failRegion = c.failRegion;
        steps.regionFailure = c.regionFailure;
        std::vector<bcr::DecodedRecord> results;
        EXPECT_EQ(bcr::RunPasses(steps, kBothKinds, BCR_OPT_READ_ALL, results, nullptr), c.status);
        EXPECT_EQ(Ids(results), c.keptIds);
        EXPECT_EQ(steps.detections.size(), c.detections);
    }
}

// A record leaves through ExportRecords and comes back through FromCRecord
// (as the detector library reads the decoder library's lists) with every
// byte of its text, NULs included, and every field.
TEST(RecordExport, TextsAndFieldsSurviveTheRoundTrip) {
    std::vector<bcr::DecodedRecord> records(3);
    records[0].text = "";
    records[1].text = std::string("A\0B\xff", 4);
    records[2].text = std::string(5000, 'x');
    for (size_t i = 0; i < records.size(); ++i) {
        bcr::DecodedRecord& r = records[i];
        r.symbology = BCR_SYM_QR;
        r.variant = int32_t(i) + 1;
        r.corner[2] = {int32_t(i) * 10, -7};
        r.symbolInfo[3] = 21;
        r.angle = 90.5f;
        r.appendFlag = 1;
        r.appendIndex = 2;
        r.appendCount = 3;
        r.appendFileId = 4;
        r.appendParity = 5;
        r.fnc1Mode = 6;
    }
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    ASSERT_EQ(bcr::ExportRecords(records, &list, &count), BCR_OK);
    ASSERT_EQ(count, 3);
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(list[i].text, nullptr);
        EXPECT_EQ(list[i].textLength, int32_t(records[size_t(i)].text.size()));
        EXPECT_EQ(list[i].text[list[i].textLength], '\0');
        const bcr::DecodedRecord back = bcr::FromCRecord(list[i]);
        const bcr::DecodedRecord& sent = records[size_t(i)];
        EXPECT_EQ(back.text, sent.text);
        EXPECT_EQ(back.variant, sent.variant);
        EXPECT_EQ(back.corner[2].x, sent.corner[2].x);
        EXPECT_EQ(back.corner[2].y, -7);
        EXPECT_EQ(back.symbolInfo[3], 21);
        EXPECT_EQ(back.angle, 90.5f);
        EXPECT_EQ(back.appendFileId, 4);
        EXPECT_EQ(back.appendParity, 5);
        EXPECT_EQ(back.fnc1Mode, 6);
    }
    EXPECT_EQ(bcr::DeleteExportedRecords(list, count), BCR_OK);

    // No records: nothing is handed out.
    list = nullptr;
    count = 0;
    EXPECT_EQ(bcr::ExportRecords({}, &list, &count), BCR_NOT_FOUND);
    EXPECT_EQ(list, nullptr);
}

}  // namespace
