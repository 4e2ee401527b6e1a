#include "core/archives/archive_transfer.h"

#include "core/archives/archive_record.h"
#include "core/link/commands.h"

namespace tarn {

uint32_t ArchivePassword(const TDeviceConfig& cfg) {
  if (!HasSmsSettings(cfg.get(TDeviceConfig::Version))) return 0;
  return cfg.get(TDeviceConfig::ver400::SMS).get(TSMS_Configuration::Password);
}

ArchiveReadTransfer::ArchiveReadTransfer(int array, uint32_t password, RecordSink sink)
    : array_(array), password_(password), sink_(std::move(sink)) {}

std::string ArchiveReadTransfer::stoppedText(const std::string& reason) const {
  return "Array " + std::to_string(array_) + ": reading stopped after " + std::to_string(readIndex_) +
         " records at address " + std::to_string(addr_) + " (" + reason + ")";
}

TransferStep ArchiveReadTransfer::request(uint8_t code, uint32_t addr) {
  addr_ = addr;
  lastCode_ = code;
  TransferRequest r;
  r.command = cmdArchivePacket;
  r.payload = BuildArchiveRequest(array_, code, addr, password_);
  return TransferStep::send(std::move(r));
}

TransferStep ArchiveReadTransfer::begin() {
  readIndex_ = 0;
  progress_ = {};
  return request(kArchiveStart, 0);
}

// The next record after addr; a device that keeps answering with the
// address it was asked for would never end the array.
TransferStep ArchiveReadTransfer::next(uint32_t addr) {
  if (lastCode_ != kArchiveStart && addr == addr_) {
    if (++sameAddress_ >= kSameAddressLimit)
      return TransferStep::failed(stoppedText("the device keeps returning address " + std::to_string(addr)));
  } else {
    sameAddress_ = 0;
  }
  return request(kArchiveNext, addr);
}

TransferStep ArchiveReadTransfer::reply(uint16_t code, const uint8_t* payload, std::size_t size) {
  if (code != cmdArchivePacketReply) return TransferStep::wait();
  std::string why;
  const std::optional<ArchiveReply> p = DecodeArchivePacket(payload, size, &why);
  if (!p) {
    if (repeats_ >= kRepeats) return TransferStep::failed(stoppedText("bad packet: " + why));
    ++repeats_;
    // The same record again (Code 4); the first request starts over.
    return lastCode_ == kArchiveStart ? request(kArchiveStart, 0) : request(kArchiveRepeat, addr_);
  }
  // A packet of another array never redirects the reading.
  if (p->function != kArchiveFunctionBase + array_) return TransferStep::wait();
  repeats_ = 0;
  const std::size_t b = p->bodyLength;
  auto show = [&]() -> int {
    if (!ArchiveRecordAccepted(p->record.data(), b)) return 0;
    return sink_ ? sink_(p->record, b, p->deviceId) : 1;
  };
  switch (p->code) {
    case kArchiveContinue:
      return next(p->addr);
    case kArchiveNext: {
      if (b >= 5 && show() == 2) {
        ++readIndex_;
        stopped_ = true;
        endMessage_ = "Array " + std::to_string(array_) + ": receiving stopped after " + std::to_string(readIndex_) + " records";
        return TransferStep::done();
      }
      ++readIndex_;
      progress_.unitsDone = static_cast<std::size_t>(readIndex_);
      progress_.bytesDone += b;
      return next(p->addr);
    }
    case kArchiveEnd:
      if (b > 4) {
        show();
        if (readIndex_ == 0) readIndex_ = 1;
      }
      endMessage_ = readIndex_ <= 0 ? "Array " + std::to_string(array_) + " empty" : std::string("Complete");
      return TransferStep::done();
    default:
      return TransferStep::wait();  // a code this program does not know
  }
}

TransferStep ArchiveEraseTransfer::begin() {
  TransferRequest r;
  r.command = cmdResetArchives;
  r.timeoutMs = kArchiveEraseTimeoutMs;
  return TransferStep::send(std::move(r));
}

TransferStep ArchiveEraseTransfer::reply(uint16_t code, const uint8_t*, std::size_t) {
  return code == cmdResetArchivesReply ? TransferStep::done() : TransferStep::wait();
}

}  // namespace tarn
