// Whole-image decoding through the decoder library's export: page shape,
// stride, options, the one wanted code and the search rectangle come from the input,
// the pixels from the rest of it.
#include "parvel.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bcrfuzz::Input in(data, size);
    const bcrfuzz::PageShape shape = bcrfuzz::ReadShape(in);
    const uint32_t options = in.Long();
    const std::vector<int32_t> codes = bcrfuzz::Code(in.Byte());
    bcrDetectedInfo area{};
    area.kind = (in.Byte() & 1) ? 'M' : 'L';
    if (in.Byte() & 1) {  // a search rectangle, corner 0 to corner 2
        area.corner[0] = {in.Byte(), in.Byte()};
        area.corner[2] = {in.Byte(), in.Byte()};
        area.corner[1] = {area.corner[2].x, area.corner[0].y};
        area.corner[3] = {area.corner[0].x, area.corner[2].y};
    }
    size_t count = 0;
    const uint8_t* bytes = in.Rest(&count);
    const std::vector<uint8_t> page = bcrfuzz::Page(bytes, count, shape.stride, shape.height);

    bcrDecodedInfo* list = nullptr;
    int32_t listCount = 0;
    const int32_t status =
        bcrDecodeSymbols(page.data(), shape.width, shape.height, shape.stride, codes.data(),
                         int32_t(codes.size()), area, options, &list, &listCount, nullptr);
    if ((status == BCR_OK) != (list != nullptr && listCount > 0)) __builtin_trap();
    for (int32_t i = 0; i < listCount; ++i)
        if (list[i].textLength < 0 || !list[i].text || list[i].text[list[i].textLength] != 0)
            __builtin_trap();
    bcrDeleteDecodedInfoList(list, listCount);
    return 0;
}
