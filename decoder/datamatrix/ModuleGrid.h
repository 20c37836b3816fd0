// The sampled module values of a matrix symbol, shared by the demodulators and
// every matrix cipher.
//
// Values are signed, row-major, row 0 at the top. A value is the sampling
// threshold minus the grey level at the module centre, so dark modules are
// positive and the magnitude says how far from the threshold the module lay.
#pragma once

#include <cstdint>
#include <vector>

class ModuleGrid {
public:
    ModuleGrid() = default;
    ModuleGrid(const ModuleGrid&) = delete;
    ModuleGrid& operator=(const ModuleGrid&) = delete;

    // Frees the old buffer and allocates width x height values (zeroed).
    // 0, -4 when either size is not positive, -2 when memory runs out (the
    // grid is then empty).
    int32_t SetSize(int32_t width, int32_t height);
    // Uses an outside buffer without taking ownership (borrowed flag set).
    void Borrow(int32_t* values, uint32_t width, uint32_t height);
    // Sets every value.
    void Fill(int32_t value);
    // Copies size and values of another grid; 0 or -2.
    int32_t CopyFrom(const ModuleGrid& other);

    int32_t At(uint32_t row, uint32_t column) const { return values[row * width + column]; }
    int32_t& At(uint32_t row, uint32_t column) { return values[row * width + column]; }

    uint8_t borrowed = 0;
    int32_t* values = nullptr;
    uint32_t width = 0;   // columns
    uint32_t height = 0;  // rows

private:
    void Release();

    std::vector<int32_t> owned_;  // the values unless borrowed
};
