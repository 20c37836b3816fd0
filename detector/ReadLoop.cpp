/*
 * Reads a page by calling the library's own exports. ReadLoop clears the state's results, runs the
 * detect and decode passes through ExportSteps, and tries an enlarged copy only when the first
 * read succeeded with nothing found. Finally it moves all corners into page coordinates. The
 * search context that bcrDetectSymbols creates lives in the reader state across passes, and either
 * the steps or the state deletes it. SplitCodes sorts the requested codes into linear and matrix
 * lists, and MatrixWantedByte packs the matrix codes into the byte that FinderFamiliesWanted
 * unpacks.
 */
#include "detector/ReadLoop.h"

#include "decoder/PassLoop.h"
#include "decoder/detect/MatrixFinders.h"
#include "fennick.h"
#include "parvel.h"

namespace {

// A list handed out by one of the exports, given back to its delete function
// on every exit.
struct HandedRegions {
    bcrDetectedInfo* list = nullptr;
    int32_t count = 0;
    // Passing a null context frees only the list. This runs on every exit, after Detect has
    // already copied the regions out.
    ~HandedRegions() { bcrDeleteDetectedInfoList(nullptr, list, count); }
};

struct HandedRecords {
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    ~HandedRecords() { bcrDeleteDecodedInfoList(list, count); }
};

// The record of a decoded C record with its character-set marks.
bcr::DecodedRecord WithTextMarks(const bcrDecodedInfo& info) {
    // The mark count is read with a null buffer, then the marks are filled. Flags are written only
    // on the first call so the second does not overwrite them. A count of zero or less leaves the
    // marks empty.
    bcr::DecodedRecord record = bcr::FromCRecord(info);
    const int32_t count = bcrGetDecodedTextMarks(&info, nullptr, 0, &record.textFlags);
    if (count > 0) {
        record.eci.resize(static_cast<size_t>(count));
        bcrGetDecodedTextMarks(&info, record.eci.data(), count, nullptr);
    }
    return record;
}

// The pass loop's steps through the exports: bcrDetectSymbols keeps the
// search context in the state, bcrDecodeSymbols decodes each region in
// region mode on it. The context is deleted with the steps.
class ExportSteps : public bcr::PassSteps {
public:
    ExportSteps(bcrReaderState& state, int32_t (*poll)()) : state_(state), poll_(poll) {}
    ~ExportSteps() override {
        // An empty list with the context deletes only the pyramid. Copying is deleted because two
        // copies would delete the same context.
        if (state_.context) bcrDeleteDetectedInfoList(state_.context, nullptr, 0);
        state_.context = nullptr;
    }
    ExportSteps(const ExportSteps&) = delete;
    ExportSteps& operator=(const ExportSteps&) = delete;

    int32_t Detect(const bcr::PassSearch& search, int32_t pass,
                   const std::vector<bcrDecodedInfo>& painted,
                   std::vector<bcrDetectedInfo>& regions) override {
        bcrReaderState& s = state_;
        HandedRegions found;
        // `&s.context` is the holder slot: the first pass fills it and later passes reuse its
        // pyramid. Painted records go in as null when empty, since the export rejects only a null
        // list with a nonzero count.
        const int32_t status = bcrDetectSymbols(
            s.pixels, s.width, s.height, s.stride, search.linear ? 1 : 0,
            search.matrix ? MatrixWantedByte(search.codes) : 0, s.x0, s.y0, s.x1, s.y1, s.options,
            &found.list, &found.count, painted.empty() ? nullptr : painted.data(),
            static_cast<int32_t>(painted.size()), pass, &s.context);
        // Regions are copied out only on success. Not-found and errors pass through as the status.
        if (status == BCR_OK) regions.insert(regions.end(), found.list, found.list + found.count);
        return status;
    }

    bool StopRequested() override { return poll_ != nullptr && poll_() != 0; }

    int32_t Decode(const bcr::PassSearch& search, const bcrDetectedInfo& region,
                   std::vector<bcr::DecodedRecord>& records) override {
        bcrReaderState& s = state_;
        HandedRecords decoded;
        const int32_t status =
            bcrDecodeSymbols(s.pixels, s.width, s.height, s.stride, search.codes.data(),
                             static_cast<int32_t>(search.codes.size()), region, s.options,
                             &decoded.list, &decoded.count, s.context);
        if (status == BCR_OK)
            for (int32_t i = 0; i < decoded.count; ++i)
                records.push_back(WithTextMarks(decoded.list[i]));
        return status;
    }

private:
    bcrReaderState& state_;
    int32_t (*poll_)();
};

// One search per kind wanted, linear first.
std::vector<bcr::PassSearch> SearchesFor(const bcrReaderState& s) {
    std::vector<bcr::PassSearch> searches;
    if (!s.linearCodes.empty()) searches.push_back({true, false, s.linearCodes});
    if (!s.matrixCodes.empty()) searches.push_back({false, true, s.matrixCodes});
    return searches;
}

// Passes 4, 3, 2, 1 over the state's page; the search context is deleted on
// every exit.
int32_t ReadPage(bcrReaderState& s, int32_t (*poll)()) {
    ExportSteps steps(s, poll);
    return bcr::RunPasses(steps, SearchesFor(s), s.options, s.results, &s.regions);
}

// A small page (or rectangle) that read nothing is read again enlarged;
// regions and records come back in the coordinates of the page or rectangle.
int32_t RetryEnlarged(bcrReaderState& s, int32_t (*poll)()) {
    const bool whole = s.x0 == 0 && s.y0 == 0 && s.x1 == 0 && s.y1 == 0;
    const int32_t w = whole ? s.width : s.x1 - s.x0, h = whole ? s.height : s.y1 - s.y0;
    // The offset is computed in intptr_t so that y0 * stride cannot overflow int32_t. For example,
    // y0 = 10, stride 1000 and x0 = 5 give offset 10005, and the whole page gives 0.
    const uint8_t* origin = s.pixels + intptr_t(s.y0) * s.stride + s.x0;
    const bcr::ImageRead readCopy =
        [&](const uint8_t* copy, int32_t copyWidth, int32_t copyHeight, int32_t copyStride,
            std::vector<bcr::DecodedRecord>& results, std::vector<bcrDetectedInfo>* regions) {
            // The copy is read as a whole page with a fresh state and its own search context,
            // which its ReadPage deletes. Only its regions and results are carried back.
            bcrReaderState again;
            again.pixels = copy;
            again.width = copyWidth;
            again.height = copyHeight;
            again.stride = copyStride;
            again.options = s.options;
            again.linearCodes = s.linearCodes;
            again.matrixCodes = s.matrixCodes;
            const int32_t status = ReadPage(again, poll);
            if (regions)
                regions->insert(regions->end(), again.regions.begin(), again.regions.end());
            results.insert(results.end(), again.results.begin(), again.results.end());
            return status;
        };
    return bcr::RetryEnlarged(origin, w, h, s.stride, poll, readCopy, s.results, &s.regions);
}

}  // namespace

uint8_t MatrixWantedByte(const std::vector<int32_t>& matrixCodes) {
    uint32_t families = 0;
    for (int32_t code : matrixCodes) {
        // For example, codes {QR} give the named flag plus BCR_FINDER_QR, and codes without QR or
        // Data Matrix give the named flag alone.
        if (code == BCR_SYM_QR) families |= BCR_FINDER_QR;
        if (code == BCR_SYM_DATAMATRIX) families |= BCR_FINDER_DATAMATRIX;
    }
    return static_cast<uint8_t>(kMatrixWantedNamed | families);
}

uint32_t FinderFamiliesWanted(uint8_t matrixWanted) {
    const uint32_t named = matrixWanted & BCR_FINDER_ALL;
    return (matrixWanted & kMatrixWantedNamed) != 0 && named != 0 ? named : BCR_FINDER_ALL;
}

bcrReaderState::~bcrReaderState() {
    if (context) bcrDeleteDetectedInfoList(context, nullptr, 0);
    context = nullptr;
}

// Duplicates are kept. The first unsupported code stops the split, and codes pushed before it stay
// in the lists.
int32_t SplitCodes(bcrReaderState& s, const int32_t* codes, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t c = codes[i];
        if (c == BCR_SYM_DATAMATRIX || c == BCR_SYM_QR)
            s.matrixCodes.push_back(c);
        else if (c == BCR_SYM_PDF417 || (c >= BCR_SYM_CODE39 && c <= BCR_SYM_IND2OF5))
            s.linearCodes.push_back(c);
        else
            return BCR_ERR_UNSUPPORTED;
    }
    return BCR_OK;
}

int32_t ReadLoop(bcrReaderState& s, int32_t (*poll)()) {
    s.results.clear();
    s.regions.clear();
    int32_t status = ReadPage(s, poll);
    // The enlarged retry runs only when the first read succeeded and found nothing.
    if (status == BCR_OK && s.results.empty()) status = RetryEnlarged(s, poll);
    // Corners are shifted by the rectangle origin even for the whole page, where the shift is
    // zero.
    bcr::ShiftCorners(s.regions, s.x0, s.y0);
    bcr::ShiftCorners(s.results, s.x0, s.y0);
    return status;
}
