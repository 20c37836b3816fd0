// Region decoding through the detector's search context: the detector
// library builds the context over the page (one detection pass), then the
// decoder library decodes a region whose corners, kind and level come from
// the input, and the first region the pass found.
#include "fennick.h"
#include "parvel.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

void DecodeOne(const std::vector<uint8_t>& page, const bcrfuzz::PageShape& shape,
               const std::vector<int32_t>& codes, const bcrDetectedInfo& region, uint32_t options,
               void* context) {
    bcrDecodedInfo* list = nullptr;
    int32_t count = 0;
    const int32_t status =
        bcrDecodeSymbols(page.data(), shape.width, shape.height, shape.stride, codes.data(),
                         int32_t(codes.size()), region, options, &list, &count, context);
    if ((status == BCR_OK) != (list != nullptr && count > 0)) __builtin_trap();
    bcrDeleteDecodedInfoList(list, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bcrfuzz::Input in(data, size);
    const bcrfuzz::PageShape shape = bcrfuzz::ReadShape(in);
    const uint32_t options = in.Long();
    const std::vector<int32_t> codes = bcrfuzz::Code(in.Byte());
    const uint8_t wanted = in.Byte();
    const int32_t pass = wanted >> 2 & 7;  // 5..7: refused passes
    bcrDetectedInfo region{};
    for (bcrPoint& corner : region.corner) corner = {in.Coordinate(), in.Coordinate()};
    const uint8_t kindByte = in.Byte();
    region.kind = (kindByte & 3) == 3 ? char(kindByte) : ((kindByte & 1) ? 'M' : 'L');
    region.level = int8_t(in.Byte()) % 6;
    size_t count = 0;
    const uint8_t* bytes = in.Rest(&count);
    const std::vector<uint8_t> page = bcrfuzz::Page(bytes, count, shape.stride, shape.height);

    void* holder[1] = {nullptr};
    bcrDetectedInfo* regions = nullptr;
    int32_t regionCount = 0;
    bcrDetectSymbols(page.data(), shape.width, shape.height, shape.stride, wanted & 1,
                     (wanted & 3) == 0 ? 1 : wanted & 2, 0, 0, 0, 0, options, &regions,
                     &regionCount, nullptr, 0, pass, holder);
    if (holder[0]) {
        DecodeOne(page, shape, codes, region, options, holder[0]);
        if (regionCount > 0) DecodeOne(page, shape, codes, regions[0], options, holder[0]);
    }
    bcrDeleteDetectedInfoList(nullptr, regions, regionCount);
    bcrDeleteDetectedInfoList(holder[0], nullptr, 0);
    return 0;
}
