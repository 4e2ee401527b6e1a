// Arbitrary text through the S-record reader: it refuses with a reason or
// gives a non-empty image inside the 8 MiB space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/firmware/firmware_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tarn::ImageRead r = tarn::ReadSRecord(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r.ok()) {
    const auto& img = *r.image;
    if (img.bytes.empty() || img.bytes.size() % 16 != 0 || img.base != 0) std::abort();
    if (img.bytes.size() > tarn::kImageSpace + 16 || img.dataEnd >= img.bytes.size()) std::abort();
  } else if (r.error.empty()) {
    std::abort();
  }
  return 0;
}
