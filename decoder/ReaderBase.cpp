#include "decoder/ReaderBase.h"

// One row per reader (ReaderFactories.cpp); ends with a selector of -1.
extern const bcrReaderFactoryEntry bcrReaderFactoryTable[];

bcrCReaderBase::~bcrCReaderBase() = default;

int32_t bcrCReaderBase::Run(ReadJob& j, const std::vector<int32_t>* c, uint32_t o) {
    options = o;
    codes = c;
    job = &j;
    const int32_t status = Read(j);
    if (status < 0) return status;
    if (status > 0) j.found = 0;
    return BCR_OK;
}

bcrReaderFactory bcrFindReaderFactory(int32_t selector) {
    for (const bcrReaderFactoryEntry* e = bcrReaderFactoryTable; e->selector >= 0; ++e)
        if (e->selector == selector) return e->factory;
    return nullptr;
}
