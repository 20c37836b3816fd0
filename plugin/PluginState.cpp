/*
 * Runs one page read and keeps its results as strings for a host. ReadSymbols drops the previous
 * read and acquires the page. RunRead then builds a fresh PluginState and hands it to the shared
 * ReadLoop. SetDecodedResult turns the state's records into ResultStrings and resets the cursor,
 * which Next walks and GetContents searches by corners. Release clears both the state and the
 * strings, and ThePlugin and ThreadPlugin give one instance per process and one per thread.
 */
#include "plugin/PluginState.h"

#include <cstdio>
#include <cstring>

#include "bcr_types.h"
#include "imaging/acquire/PageAcquisition.h"
#include "plugin/TextConversion.h"

namespace bcr {
namespace plugin {

namespace {

std::string Format(const char* format, int32_t value) {
    // Sixteen bytes hold any int32_t in "%d" or "%.3d": the longest, -2147483648, is 11 characters
    // plus the NUL.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

ResultStrings MakeResultStrings(const DecodedRecord& record) {
    ResultStrings strings;
    strings[kSymbologyString] = Format("%d", record.symbology);
    for (size_t corner = 0; corner < 4; ++corner) {
        // "%.3d" pads to three digits: 7 becomes "007", 1234 stays "1234", and -5 becomes "-005".
        strings[kFirstCornerString + 2 * corner] = Format("%.3d", record.corner[corner].x);
        strings[kFirstCornerString + 2 * corner + 1] = Format("%.3d", record.corner[corner].y);
    }
    // With no NUL, find returns npos and substr(0, npos) keeps the whole text.
    strings[kTextString] = record.text.substr(0, record.text.find('\0'));
    return strings;
}

int32_t ConvertErrorCodeBarcode(int32_t status) { return ConvertErrorCode(status); }

int32_t Plugin::ReadSymbols(const char* path, int32_t page, const int32_t* codes, int32_t count,
                            int32_t* info) {
    // A new read replaces the previous one whole: its state is freed, and
    // its result strings no longer answer for the page now being read.
    Release();
    // Release runs before the argument checks, so even a refused call leaves no earlier results
    // behind.
    if (page < 1) return BCR_ERR_FAILED;
    if (path == nullptr || info == nullptr) return BCR_ERR_INVALID_ARG;
    PageAcquisition acquisition;
    if (!componentDirectory_.empty()) acquisition.SetComponentDirectory(componentDirectory_);
    int32_t status = acquisition.Acquire(path, page, info);
    if (status != BCR_OK) return status;
    status = RunRead(acquisition.Pixels(), acquisition.Width(), acquisition.Height(),
                     acquisition.Stride(), codes, count);
    // The page memory goes with the acquisition: nothing reads it later.
    state_->pixels = nullptr;
    const int32_t finished = acquisition.Finish();
    if (status != BCR_OK) return status;
    // A read error takes precedence over a Finish failure. Finish failing on its own turns a
    // successful read into BCR_ERR_FAILED.
    return finished == BCR_OK ? BCR_OK : BCR_ERR_FAILED;
}

int32_t Plugin::RunRead(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                        const int32_t* codes, int32_t count) {
    // The state is created before validation, so an invalid call still leaves an empty state
    // behind, and SetDecodedResult then reports kNoResult.
    state_ = std::make_unique<PluginState>();
    PluginState& state = *state_;
    state.pixels = pixels;
    state.width = width;
    state.height = height;
    state.stride = stride;
    if (pixels == nullptr || width <= 0 || height <= 0 || stride <= 0 || stride < width)
        return BCR_ERR_INVALID_ARG;
    if (codes == nullptr || count <= 0) return BCR_ERR_INVALID_ARG;
    const int32_t split = SplitCodes(state, codes, count);
    if (split != BCR_OK) return split;
    state.options = BCR_OPT_READ_ALL;
    state.x0 = state.y0 = state.x1 = state.y1 = 0;
    // A stop reaches the plug-in as -14 from the libraries: no poll here.
    return ReadLoop(state, nullptr);
}

int32_t Plugin::SetDecodedResult() {
    if (!state_ || state_->results.empty()) return kNoResult;
    std::vector<ResultStrings> strings;
    strings.reserve(state_->results.size());
    for (const DecodedRecord& record : state_->results)
        strings.push_back(MakeResultStrings(record));
    strings_ = std::move(strings);
    cursor_ = 0;
    // The records are cleared once converted, so a second SetDecodedResult returns kNoResult while
    // the strings from the first call stay in place.
    state_->results.clear();
    return BCR_OK;
}

const ResultStrings* Plugin::Next() {
    if (!HasNext()) return nullptr;
    return &strings_[cursor_++];
}

int32_t Plugin::GetContents(const std::string& encoding, const char* const corners[8],
                            std::string* utf8) const {
    utf8->clear();
    for (const ResultStrings& entry : strings_) {
        bool same = true;
        // Only the eight corner strings, indices 1 to 8, are compared, each as a whole string. The
        // first matching entry wins even when later ones share the same corners.
        for (size_t i = 0; i < kCornerStrings && same; ++i) {
            same = corners[i] != nullptr && entry[kFirstCornerString + i] == corners[i];
        }
        if (same) return ConvertTextForEncoding(entry[kTextString], encoding, utf8);
    }
    return kNoMatch;
}

void Plugin::Release() {
    strings_.clear();
    cursor_ = 0;
    state_.reset();
}

Plugin& ThePlugin() {
    static Plugin plugin;
    return plugin;
}

Plugin& ThreadPlugin() {
    // thread_local gives each thread its own instance, destroyed when the thread ends, so
    // concurrent Java reads never share results or a cursor.
    thread_local Plugin plugin;
    return plugin;
}

}  // namespace plugin
}  // namespace bcr
