// Why bcrread could not read a file or a page: the reasons it prints, shared
// with the Python package.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/acquire/PageAcquisition.h"
#include "tools/SymbolReader.h"

namespace bcrread {

// Why a file could not be opened or a page acquired (the status of
// PageAcquisition and the component code it kept). With the file's path, a
// file beyond the limits is said to be beyond the byte or the page limit.
std::string AcquisitionReason(int32_t status, const bcr::PageAcquisition& acquisition,
                              const std::string& file = std::string());

// Why the read of an acquired page failed (a negative status of ReadPage).
std::string ReadFailureReason(int32_t status, const Rect& rect);

}  // namespace bcrread
