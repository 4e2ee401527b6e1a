#pragma once
// Frames as the device sees them: it answers with the reply marker ">>" and
// takes requests marked "<<" out of the byte stream of one connection.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/link/frame.h"

namespace tarn::sim {

// Bytes of line noise a device may send before a reply. They never hold a
// reply marker byte, so a client's frame search is not stopped by a false
// candidate before the real reply.
std::vector<uint8_t> NoiseBytes(std::size_t n);

// One request taken out of the stream.
struct RequestFrame {
  uint16_t command = 0;
  std::vector<uint8_t> payload;
  bool checksumOk = true;  // false: the frame was whole but its checksum did not add up
};

// The device's receive buffer of one connection (bytes already unmasked).
//
// Bytes before a request marker are noise and are dropped. A marker whose
// length is below 7 or above the largest frame is not a frame start and is
// skipped. A candidate that is not complete yet is waited for, so a marker
// that happens to sit inside a long request's payload is never taken for a
// frame of its own, unless a whole frame with a good checksum already
// follows it (then the candidate was noise). A whole frame with a wrong
// checksum is dropped as a whole and reported, so the device can answer it
// with cmdBadCrc.
class RequestScanner {
 public:
  void append(const uint8_t* data, std::size_t count);
  // The next complete request, or nothing while more bytes are needed.
  std::optional<RequestFrame> next();
  // Drops a partial request (the connection stayed silent too long).
  void clear() { buf_.clear(); }

  std::size_t pending() const { return buf_.size(); }
  // Bytes dropped as noise since the scanner was made.
  std::size_t noiseDropped() const { return noise_; }

 private:
  void drop(std::size_t n, bool noise);

  std::vector<uint8_t> buf_;
  std::size_t noise_ = 0;
};

}  // namespace tarn::sim
