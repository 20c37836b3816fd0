// The plug-in's native functions: thin C wrappers over the process-wide
// plug-in; no exception leaves them.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "bcr_types.h"
#include "plugin/Orvant.h"
#include "plugin/PluginState.h"

using bcr::plugin::ThePlugin;

namespace {

// A bounded copy of `text` into `out` of `capacity` bytes, NUL included.
void CopyBounded(const std::string& text, char* out, size_t capacity) {
    // A null buffer or zero capacity gets nothing written. Otherwise at most capacity - 1 bytes
    // are copied so the NUL always fits: a 10-byte text copied into 8 bytes keeps its first 7.
    if (out == nullptr || capacity == 0) return;
    const size_t length = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

}  // namespace

extern "C" {

// Any exception discards the whole read through Release, so a half-built state is never left for
// fnSetDecodedResult or fnGetNext. Running out of memory is reported apart, as BCR_ERR_NO_MEMORY.
int32_t fnReadSymbols(const char* path, int32_t page, const int32_t* codes, int32_t count,
                      int32_t* info) {
    try {
        return ThePlugin().ReadSymbols(path, page, codes, count, info);
    } catch (const std::bad_alloc&) {
        ThePlugin().Release();
        return BCR_ERR_NO_MEMORY;
    } catch (...) {
        ThePlugin().Release();
        return BCR_ERR_FAILED;
    }
}

int32_t fnSetDecodedResult(void) {
    try {
        return ThePlugin().SetDecodedResult();
    } catch (...) {
        return BCR_ERR_NO_MEMORY;
    }
}

int32_t fnHasNext(void) { return ThePlugin().HasNext() ? 1 : 0; }

int32_t fnGetNext(char* symbology, char* x0, char* y0, char* x1, char* y1, char* x2, char* y2,
                  char* x3, char* y3) {
    char* buffers[9] = {symbology, x0, y0, x1, y1, x2, y2, x3, y3};
    // At the end Next returns null, yet every buffer is still written, as an empty string. The
    // caller's buffers never keep text from an earlier call.
    const bcr::plugin::ResultStrings* entry = ThePlugin().Next();
    for (size_t i = 0; i < 9; ++i) {
        CopyBounded(entry != nullptr ? (*entry)[i] : std::string(), buffers[i],
                    ORVANT_STRING_BYTES);
    }
    return entry != nullptr ? BCR_OK : BCR_ERR_FAILED;
}

int32_t fnGetContents(const char* encoding, const char* x0, const char* y0, const char* x1,
                      const char* y1, const char* x2, const char* y2, const char* x3,
                      const char* y3, char* out) {
    // The array is built before the null checks because GetContents itself treats a null corner as
    // no match, giving kNoMatch rather than an argument error.
    const char* const corners[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    if (encoding == nullptr || out == nullptr) return BCR_ERR_INVALID_ARG;
    try {
        std::string utf8;
        const int32_t status = ThePlugin().GetContents(encoding, corners, &utf8);
        if (status == BCR_OK) CopyBounded(utf8, out, ORVANT_CONTENTS_BYTES);
        return status;
    } catch (...) {
        return BCR_ERR_NO_MEMORY;
    }
}

int32_t fnRelease(void) {
    ThePlugin().Release();
    return BCR_OK;
}

// The exported C symbol forwards to the namespaced mapping, which in turn applies
// ConvertErrorCode.
int32_t ConvertErrorCodeBarcode(int32_t status) {
    return bcr::plugin::ConvertErrorCodeBarcode(status);
}

}  // extern "C"
