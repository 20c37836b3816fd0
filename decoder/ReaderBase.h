// The reader family: one reader turns one region image into one decoded
// record.
//
//   bcrCReadLinear   linear symbols in 'L' regions      (selector 0)
//   bcrCReadStacked  PDF417 in 'L' regions              (selector 1)
//   bcrCReadMatrix   Data Matrix and QR in 'M' regions  (selector 2)
//
// The region decoder never names a reader class: it asks for the factory of
// the selector it wants (bcrFindReaderFactory). The factories stand in a
// plain table in ReaderBase.cpp, one per selector; a reader's factory has
// exactly this signature (global namespace, C++ linkage, no exception may
// leave it):
//
//     bcrCReaderBase* bcrNewReadMatrix() {
//         return new (std::nothrow) bcrCReadMatrix();
//     }
//
// A selector without a factory reads nothing (the region decoder treats it as
// "no symbol").
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/ReadJob.h"

// Reader selectors.
constexpr int32_t BCR_READER_LINEAR = 0;
constexpr int32_t BCR_READER_STACKED = 1;
constexpr int32_t BCR_READER_MATRIX = 2;
constexpr int32_t BCR_READER_KINDS = 3;

class bcrCReaderBase {
public:
    virtual ~bcrCReaderBase();

    // Reads the job's region image: 0 decoded (job.result filled, job.corners
    // set), a positive value when nothing was decoded, a negative error.
    virtual int32_t Read(ReadJob& job) = 0;

    // Stores the options, the codes and the job, then calls Read. A negative
    // status is returned as it is; a positive one clears job.found and Run
    // returns 0. So success is a return of 0 with job.found still 1.
    int32_t Run(ReadJob& job, const std::vector<int32_t>* codes, uint32_t options);

    uint32_t options = 0;
    const std::vector<int32_t>* codes = nullptr;  // the codes this reader is asked for
    ReadJob* job = nullptr;
};

// A reader factory: a new reader, or null when memory runs out.
using bcrReaderFactory = bcrCReaderBase* (*)();

struct bcrReaderFactoryEntry {
    int32_t selector;
    bcrReaderFactory factory;
};

// The factory registered for a selector, or null.
bcrReaderFactory bcrFindReaderFactory(int32_t selector);
