/*
 * Module grid storage that either owns its values in a vector or borrows an outside buffer, and
 * reaches both through values. SetSize and Borrow call Release first, so if SetSize then fails the
 * grid is left empty.
 */
#include "decoder/datamatrix/ModuleGrid.h"

#include <cstddef>
#include <new>

#include "bcr_types.h"

void ModuleGrid::Release() {
    // Assigning a fresh vector frees the storage, which clear() would keep.
    owned_ = std::vector<int32_t>();
    values = nullptr;
    borrowed = 0;
    width = 0;
    height = 0;
}

int32_t ModuleGrid::SetSize(int32_t w, int32_t h) {
    Release();
    if (w <= 0 || h <= 0) return BCR_ERR_INVALID_ARG;
    const uint64_t count = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // The product is taken in 64 bits, so two positive int32 sizes cannot overflow it.
    if (count > owned_.max_size()) return BCR_ERR_NO_MEMORY;
    try {
        owned_.assign(static_cast<size_t>(count), 0);
    } catch (const std::bad_alloc&) {
        return BCR_ERR_NO_MEMORY;
    }
    values = owned_.data();
    width = static_cast<uint32_t>(w);
    height = static_cast<uint32_t>(h);
    return 0;
}

void ModuleGrid::Borrow(int32_t* buffer, uint32_t w, uint32_t h) {
    Release();
    values = buffer;
    width = w;
    height = h;
    borrowed = 1;
}

void ModuleGrid::Fill(int32_t value) {
    const uint64_t count = static_cast<uint64_t>(width) * height;
    // Fill writes through values, so a borrowed buffer is changed too.
    for (uint64_t i = 0; i < count; ++i) values[i] = value;
}

int32_t ModuleGrid::CopyFrom(const ModuleGrid& other) {
    // Copying onto itself returns at once, because SetSize would release the values before reading
    // them.
    if (&other == this) return 0;
    if (other.width == 0 || other.height == 0) {
        Release();
        return 0;
    }
    const int32_t status =
        SetSize(static_cast<int32_t>(other.width), static_cast<int32_t>(other.height));
    if (status != 0) return status;
    const uint64_t count = static_cast<uint64_t>(width) * height;
    // A borrowed source ends up copied into this grid's owned storage.
    for (uint64_t i = 0; i < count; ++i) values[i] = other.values[i];
    return 0;
}
