#include "decoder/ReaderBase.h"
#include "decoder/datamatrix/ReadMatrix.h"
#include "decoder/linear/ReadLinear.h"
#include "decoder/pdf417/ReadStacked.h"

// The reader of each selector; ends with a selector of -1.
extern const bcrReaderFactoryEntry bcrReaderFactoryTable[] = {
    {0, &bcrNewReadLinear},
    {1, &bcrNewReadStacked},
    {2, &bcrNewReadMatrix},
    {-1, nullptr},
};
