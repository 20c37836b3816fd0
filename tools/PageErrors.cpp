/*
 * Turns a failed page read into the one-line reason that follows the file name in bcrread's error
 * messages. AcquisitionReason looks first at the page-acquisition component's own code and then at
 * the overall status. FileTooLarge checks the file size again to tell which file limit was hit,
 * and ReadFailureReason covers failures after the page image was obtained.
 */
#include "tools/PageErrors.h"

#include <filesystem>
#include <system_error>

namespace bcrread {

namespace {

// Which limit for files `file` is beyond.
std::string FileTooLarge(const std::string& file) {
    std::error_code ec;
    // file_size is called only for a non-empty name, and in the error_code form, so a failure sets
    // ec instead of throwing.
    const uintmax_t bytes = file.empty() ? 0 : std::filesystem::file_size(file, ec);
    // Without a name or a size, it is unknown which limit was passed, so both are named.
    if (file.empty() || ec)
        return "file too large (limit " + std::to_string(QMB_MAX_FILE_BYTES) + " bytes, " +
               std::to_string(QMB_MAX_PAGES) + " pages)";
    // Example: a 2147483648-byte file against a 1073741824-byte limit gives the size message with
    // both numbers.
    if (bytes > QMB_MAX_FILE_BYTES)
        return "file too large (" + std::to_string(bytes) + " bytes, limit " +
               std::to_string(QMB_MAX_FILE_BYTES) + ")";
    // A file within the byte limit must have passed the page limit, as a TIFF of 1000001 pages
    // does.
    return "file of too many pages (limit " + std::to_string(QMB_MAX_PAGES) + ")";
}

}  // namespace

std::string AcquisitionReason(int32_t status, const bcr::PageAcquisition& acquisition,
                              const std::string& file) {
    // Component codes not listed here fall through to the status checks below.
    switch (acquisition.ComponentCode()) {
        case QMB_E_NO_FILE:
            return "missing (no such file)";
        case QMB_E_NOT_READABLE:
            return "cannot be opened (not a regular file, or no permission)";
        case QMB_E_EMPTY_FILE:
            return "not an image (empty file)";
        case QMB_E_UNKNOWN_FORMAT:
            return "not an image (unknown file format)";
        case QMB_E_UNSUPPORTED:
            return "unsupported variant of its image format";
        case QMB_E_CORRUPT:
            return "corrupt or truncated";
        case QMB_E_NO_PIXELS:
            return "corrupt (a page of 0 pixels)";
        case QMB_E_TOO_LARGE:
            return "page too large (limit 268435456 pixels, 65535 a side)";
        case QMB_E_FILE_TOO_BIG:
            return FileTooLarge(file);
        case QMB_E_NO_MEMORY:
            return "out of memory";
        case QMB_E_BAD_PAGE:
            return "no such page";
        default:
            break;
    }
    if (status == BCR_ERR_UNSUPPORTED) {
        // StoredBits names the depth of the page as stored, so the message says which depth was
        // refused.
        return "unsupported depth (" + std::to_string(acquisition.StoredBits()) +
               " bits per pixel)";
    }
    // Any other failure names the raw status number.
    return "cannot be read (page-image component missing or failing, status " +
           std::to_string(status) + ")";
}

std::string ReadFailureReason(int32_t status, const Rect& rect) {
    std::string reason = "reading failed with status " + std::to_string(status);
    // The rectangle hint is added only for an invalid-argument status with a non-zero rect.x1.
    if (status == BCR_ERR_INVALID_ARG && rect.x1 != 0)
        reason += " (is the rectangle inside the page?)";
    return reason;
}

}  // namespace bcrread
