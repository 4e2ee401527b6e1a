// Arbitrary bytes as an update file: a file that passes its check writes
// back to the same bytes, and a written image always reads back.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/firmware/update_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tarn::UpdateRead r = tarn::DecodeUpdateFile(data, size);
  if (r.ok()) {
    const std::vector<uint8_t> again = tarn::EncodeUpdateFile(*r.image);
    // The last four image bytes are outside the hash but not the mask's:
    // the file is the same bytes again.
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  }
  const std::vector<uint8_t> image(data, data + size);
  if (!image.empty()) {
    const std::vector<uint8_t> file = tarn::EncodeUpdateFile(image);
    const tarn::UpdateRead back = tarn::DecodeUpdateFile(file.data(), file.size());
    if (!back.ok() || *back.image != image) std::abort();
  }
  return 0;
}
