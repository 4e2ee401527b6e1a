// Arbitrary text through the Intel HEX reader: it refuses or gives an image
// that ends on a multiple of 16 past its data, inside the 8 MiB space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/firmware/firmware_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tarn::ImageRead r = tarn::ReadIntelHex(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r.ok()) {
    const auto& img = *r.image;
    const std::size_t end = img.base + img.bytes.size();  // rounded up past the data
    if (img.bytes.empty() || end % 16 != 0 || end > tarn::kImageSpace + 16) std::abort();
    if (img.dataEnd <= img.base || img.dataEnd >= end) std::abort();
  } else if (r.error.empty()) {
    std::abort();
  }
  return 0;
}
