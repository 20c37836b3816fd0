/*
 * Maps each reader selector to its factory through a small fixed table, and runs a reader on a
 * job, turning a positive "nothing read" status into a return of 0 with job.found cleared.
 */
#include "decoder/ReaderBase.h"

#include "decoder/datamatrix/ReadMatrix.h"
#include "decoder/linear/ReadLinear.h"
#include "decoder/pdf417/ReadStacked.h"

namespace {

// One factory per selector.
const bcrReaderFactoryEntry kReaderFactories[] = {
    {BCR_READER_LINEAR, &bcrNewReadLinear},
    {BCR_READER_STACKED, &bcrNewReadStacked},
    {BCR_READER_MATRIX, &bcrNewReadMatrix},
};

}  // namespace

bcrCReaderBase::~bcrCReaderBase() = default;

int32_t bcrCReaderBase::Run(ReadJob& j, const std::vector<int32_t>* c, uint32_t o) {
    options = o;
    codes = c;
    job = &j;
    const int32_t status = Read(j);
    if (status < 0) return status;
    // Both outcomes return 0, so a cleared found is the only sign that nothing was decoded.
    if (status > 0) j.found = 0;
    return 0;
}

bcrReaderFactory bcrFindReaderFactory(int32_t selector) {
    for (const bcrReaderFactoryEntry& entry : kReaderFactories)
        if (entry.selector == selector) return entry.factory;
    return nullptr;
}
