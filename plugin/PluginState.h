// The reader plug-in's state: one page read through page acquisition and the
// shared pass loop, and its results as strings that a host walks with a
// cursor and searches by corners.
//
// Usage (one read and its iteration at a time per object):
//     bcr::plugin::Plugin& plugin = bcr::plugin::ThePlugin();
//     int32_t info = 0;
//     if (plugin.ReadSymbols(path, 1, codes, count, &info) == 0 &&
//         plugin.SetDecodedResult() == 0) {
//         while (plugin.HasNext()) { const ResultStrings* r = plugin.Next(); ... }
//         plugin.GetContents("shift_jis", corners, &text);
//     }
//     plugin.Release();
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bcr_types.h"
#include "detector/ReadLoop.h"

namespace bcr {
namespace plugin {

// The state of one read: the page, the wanted codes split by kind, the
// regions and the decoded records (their texts owned here). Its first field
// holds the search context, so the state is the holder the detector fills.
struct PluginState : bcrReaderState {};

// One result as strings: [0] the symbology ("%d"), [1..8] the corners x0, y0,
// x1, y1, x2, y2, x3, y3 ("%.3d": at least three digits, zero-padded, minus
// sign in front), [9] the text (the record's bytes up to its first NUL).
using ResultStrings = std::array<std::string, 10>;
constexpr size_t kSymbologyString = 0;
constexpr size_t kFirstCornerString = 1;
constexpr size_t kCornerStrings = 8;
constexpr size_t kTextString = 9;

ResultStrings MakeResultStrings(const DecodedRecord& record);

// Statuses of the plug-in beyond the shared ones.
constexpr int32_t kNoResult = BCR_NOT_FOUND;    // SetDecodedResult: the read decoded nothing
constexpr int32_t kNoMatch = BCR_ERR_NO_MATCH;  // GetContents: no result has those corners

// The plug-in's error mapping: 1 -> -8, 2 -> -9, -4/-3/-2 unchanged, -1 else.
int32_t ConvertErrorCodeBarcode(int32_t status);

class Plugin {
public:
    // Reads page `page` of `path` for the wanted codes (1..10). A previous
    // read's state and result strings are freed first. 0 when the page was
    // read (with or without symbols), else a status: -1 for page < 1, a
    // failure of the page-image component or of the final unlock; the
    // acquisition statuses; -4 bad page or no codes; -3 a code outside
    // 1..10; a negative status of the pass loop. `info` receives the page's
    // horizontal resolution once it has been rendered.
    int32_t ReadSymbols(const char* path, int32_t page, const int32_t* codes, int32_t count,
                        int32_t* info);
    // Turns the read's records into result strings and puts the cursor on
    // the first: 0, or 1 (kNoResult) when there is no record or no read.
    int32_t SetDecodedResult();
    bool HasNext() const { return cursor_ < strings_.size(); }
    // The entry at the cursor, advancing it; null at the end.
    const ResultStrings* Next();
    // The text of the first result whose eight corner strings equal
    // `corners` (each as a whole string), converted by `encoding` into
    // `utf8`: 0, kNoMatch, or -4 for an unknown encoding (after its message).
    int32_t GetContents(const std::string& encoding, const char* const corners[8],
                        std::string* utf8) const;
    // Frees the state and the result strings.
    void Release();

    // Searches `dir` (ending in '/') for the page-image component instead of
    // the directory of the module this code is linked into.
    void SetComponentDirectory(std::string dir) { componentDirectory_ = std::move(dir); }
    // The state of the last read (null when none): records can be placed in
    // it directly, as a read would leave them.
    PluginState* State() { return state_.get(); }
    void AdoptState(std::unique_ptr<PluginState> state) { state_ = std::move(state); }

private:
    int32_t RunRead(const uint8_t* pixels, int32_t width, int32_t height, int32_t stride,
                    const int32_t* codes, int32_t count);

    std::unique_ptr<PluginState> state_;
    std::vector<ResultStrings> strings_;
    size_t cursor_ = 0;
    std::string componentDirectory_;
};

// The process-wide plug-in behind the native functions (one caller at a
// time).
Plugin& ThePlugin();

// The calling thread's own plug-in, behind the Java entry points: reads on
// several threads run at once, each thread iterating over its own results.
// It lives until the thread ends.
Plugin& ThreadPlugin();

}  // namespace plugin
}  // namespace bcr
