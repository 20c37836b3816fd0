// The rule every exported function keeps: no exception leaves it. Memory
// running out becomes BCR_ERR_NO_MEMORY, any other exception BCR_ERR_FAILED.
#pragma once

#include <cstdint>
#include <new>

#include "bcr_types.h"

namespace bcr {

// Runs `body` (returning a status) with exceptions turned into statuses.
template <typename Body>
int32_t GuardExport(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    } catch (...) {
        return BCR_ERR_FAILED;
    }
}

}  // namespace bcr
