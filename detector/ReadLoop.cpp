#include "detector/ReadLoop.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "decoder/RetryImage.h"
#include "fennick.h"
#include "parvel.h"

namespace {

// Deletes the search context on every exit of the loop.
struct ContextGuard {
    bcrReaderState& state;
    ~ContextGuard() {
        if (state.context) bcrDeleteDetectedInfoList(state.context, nullptr, 0);
        state.context = nullptr;
    }
};

// Appends copies (own texts) of records; throws std::bad_alloc when memory runs out.
void AppendCopies(std::vector<bcrDecodedInfo>& to, const bcrDecodedInfo* from, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        bcrDecodedInfo copy;
        if (!CopyRecord(from[i], &copy)) throw std::bad_alloc();
        try {
            to.push_back(copy);
        } catch (...) {
            std::free(copy.text);
            throw;
        }
    }
}

// Detection and decoding of one kind on one pass. `recent` holds the records
// decoded since the previous detection and receives this kind's records.
int32_t RunKind(bcrReaderState& s, bool linear, int32_t pass,
                std::vector<bcrDecodedInfo>& recent, int32_t (*poll)()) {
    const std::vector<int32_t>& codes = linear ? s.linearCodes : s.matrixCodes;
    bcrDetectedInfo* list = nullptr;
    int32_t count = 0;
    int32_t status = bcrDetectSymbols(s.pixels, s.width, s.height, s.stride, linear ? 1 : 0,
                                      linear ? 0 : 1, s.x0, s.y0, s.x1, s.y1, s.options, &list,
                                      &count, recent.empty() ? nullptr : recent.data(),
                                      static_cast<int32_t>(recent.size()), pass, &s.context);
    if (status != 0 && status != BCR_NOT_FOUND) return status;
    std::vector<bcrDetectedInfo> regions;
    try {
        if (status == 0) regions.assign(list, list + count);
    } catch (...) {
        bcrDeleteDetectedInfoList(nullptr, list, count);
        throw;
    }
    bcrDeleteDetectedInfoList(nullptr, list, count);
    if (poll && poll() != 0) return BCR_ERR_CANCELLED;
    FreeRecordList(recent);
    s.regions.insert(s.regions.end(), regions.begin(), regions.end());
    const bool readAll = (s.options & BCR_OPT_READ_ALL) != 0;
    for (const bcrDetectedInfo& region : regions) {
        bcrDecodedInfo* decoded = nullptr;
        int32_t decodedCount = 0;
        status = bcrDecodeSymbols(s.pixels, s.width, s.height, s.stride, codes.data(),
                                  static_cast<int32_t>(codes.size()), region, s.options, &decoded,
                                  &decodedCount, s.context);
        if (status < 0) return status;
        if (status == 0) {
            try {
                AppendCopies(recent, decoded, static_cast<size_t>(decodedCount));
            } catch (...) {
                bcrDeleteDecodedInfoList(decoded, decodedCount);
                throw;
            }
            bcrDeleteDecodedInfoList(decoded, decodedCount);
        }
        if (!readAll && !recent.empty()) break;
    }
    AppendCopies(s.results, recent.data(), recent.size());
    return 0;
}

}  // namespace

bcrReaderState::~bcrReaderState() {
    FreeRecordList(results);
    if (context) bcrDeleteDetectedInfoList(context, nullptr, 0);
    context = nullptr;
}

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
    return 0;
}

void FreeRecordList(std::vector<bcrDecodedInfo>& records) {
    for (bcrDecodedInfo& r : records) std::free(r.text);
    records.clear();
}

bool CopyRecord(const bcrDecodedInfo& from, bcrDecodedInfo* to) {
    *to = from;
    const int32_t length = from.textLength > 0 ? from.textLength : 0;
    to->text = static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1));
    if (!to->text) return false;
    if (from.text && length > 0) std::memcpy(to->text, from.text, static_cast<size_t>(length));
    to->text[length] = '\0';
    return true;
}

namespace {

// Passes 4, 3, 2, 1 over the state's page; the search context is deleted on
// every exit.
int32_t RunPasses(bcrReaderState& s, int32_t (*poll)()) {
    ContextGuard guard{s};
    std::vector<bcrDecodedInfo> recent;  // decoded since the last detection
    struct RecentGuard {
        std::vector<bcrDecodedInfo>& list;
        ~RecentGuard() { FreeRecordList(list); }
    } recentGuard{recent};
    const bool readAll = (s.options & BCR_OPT_READ_ALL) != 0;
    int32_t status = 0;
    for (int32_t pass = 4; pass >= 1 && status == 0; --pass) {
        if (!s.linearCodes.empty()) status = RunKind(s, true, pass, recent, poll);
        if (status == 0 && !s.matrixCodes.empty()) status = RunKind(s, false, pass, recent, poll);
        if (status == 0 && !readAll && !s.results.empty()) break;
    }
    return status;
}

// A small page (or rectangle) that read nothing is read again enlarged and
// framed by a quiet zone (decoder/RetryImage.h); regions and records come
// back in the coordinates of the page or rectangle.
int32_t RetryEnlarged(bcrReaderState& s, int32_t (*poll)()) {
    const bool whole = s.x0 == 0 && s.y0 == 0 && s.x1 == 0 && s.y1 == 0;
    const int32_t w = whole ? s.width : s.x1 - s.x0, h = whole ? s.height : s.y1 - s.y0;
    const uint8_t* origin = s.pixels + intptr_t(s.y0) * s.stride + s.x0;
    if (bcr::RetrySteps(w, h, false).empty()) return 0;
    const bcr::ContentBox content = bcr::FindContent(origin, w, h, s.stride);
    const bcr::ContentBox all{0, 0, w, h, -1};
    for (const bcr::RetryStep& step : bcr::RetrySteps(w, h, bcr::Framed(content, w, h))) {
        bcr::RetryImage copy;
        int32_t status = bcr::MakeRetryImage(origin, w, h, s.stride, step.cropped ? content : all,
                                             step, poll, copy);
        if (status != 0) return status;
        bcrReaderState again;
        again.pixels = copy.pixels.data();
        again.width = copy.width;
        again.height = copy.height;
        again.stride = copy.width;
        again.options = s.options;
        again.linearCodes = s.linearCodes;
        again.matrixCodes = s.matrixCodes;
        status = RunPasses(again, poll);
        for (bcrDetectedInfo& r : again.regions) {
            for (bcrPoint& p : r.corner) p = copy.ToOriginal(p, w, h);
            s.regions.push_back(r);
        }
        for (bcrDecodedInfo& r : again.results)
            for (bcrPoint& p : r.corner) p = copy.ToOriginal(p, w, h);
        s.results.insert(s.results.end(), again.results.begin(), again.results.end());
        again.results.clear();  // the texts now belong to s
        if (status != 0 || !s.results.empty()) return status;
    }
    return 0;
}

}  // namespace

int32_t ReadLoop(bcrReaderState& s, int32_t (*poll)()) {
    FreeRecordList(s.results);
    s.regions.clear();
    int32_t status = RunPasses(s, poll);
    if (status == 0 && s.results.empty()) status = RetryEnlarged(s, poll);
    if (s.x0 != 0 || s.y0 != 0 || s.x1 != 0 || s.y1 != 0) {
        for (bcrDetectedInfo& r : s.regions) {
            for (bcrPoint& p : r.corner) {
                p.x += s.x0;
                p.y += s.y0;
            }
        }
        for (bcrDecodedInfo& r : s.results) {
            for (bcrPoint& p : r.corner) {
                p.x += s.x0;
                p.y += s.y0;
            }
        }
    }
    return status;
}
