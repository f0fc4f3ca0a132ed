// vexo-print's image readers (PNG, PNM P1 to P6, PAM) on any bytes: an image or an ImageError,
// never more pixels than the limits allow.
#include "fuzz/fuzz_input.h"
#include "tools/common/image_io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace vexo::tools;
    try {
        const RgbImage image = DecodeImage(std::vector<uint8_t>(data, data + size), "fuzz input");
        VEXO_FUZZ_CHECK(image.width > 0 && image.height > 0 && image.width <= kMaxImageSide &&
                            image.height <= kMaxImageSide,
                        image.width);
        VEXO_FUZZ_CHECK(image.rgb.size() == size_t(image.width) * size_t(image.height) * 3, image.rgb.size());
    } catch (const ImageError &) {
    }
    return 0;
}
