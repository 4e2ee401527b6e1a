/*
 * Drives the reading of one archive array as a chain of request and reply steps. begin asks from
 * the start. Each reply of the expected command and array is decoded, checked against the address
 * before it, handed to the record sink when accepted, and answered with a request for the record
 * after its address. A packet that fails to decode makes the last request go again, up to kRepeats
 * times. The reading ends with done on an end answer or a user stop; it fails on a bad address
 * sequence, the record limit, repeated bad packets, a timeout or a lost link.
 */
#include "core/archives/archive_transfer.h"

#include "core/archives/archive_record.h"
#include "core/link/commands.h"

namespace tarn {

// A configuration without SMS settings gives 0, and requests carry that as their password word.
uint32_t ArchivePassword(const TDeviceConfig& cfg) {
  if (!HasSmsSettings(cfg.get(TDeviceConfig::Version))) return 0;
  return cfg.get(TDeviceConfig::ver400::SMS).get(TSMS_Configuration::Password);
}

ArchiveReadStyle ConfigPortReading() { return ArchiveReadStyle{cmdArchivePacket, cmdArchivePacketReply}; }

// A maxRecords of 0 or below becomes 1, so the limit test in reply always has a positive bound.
ArchiveReadTransfer::ArchiveReadTransfer(int array, uint32_t password, RecordSink sink, int maxRecords,
                                         ArchiveReadStyle style)
    : array_(array),
      password_(password),
      style_(style),
      sink_(std::move(sink)),
      maxRecords_(maxRecords > 0 ? maxRecords : 1) {}

namespace {
// Singular only for one: "1 record", "2 records".
std::string Records(int n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }
}  // namespace

std::string ArchiveReadTransfer::stoppedText(const std::string& reason) const {
  return "Array " + std::to_string(array_) + ": reading stopped after " + Records(readIndex_) + " at address " +
         std::to_string(addr_) + " (" + reason + ")";
}

// The code and address are kept so that a lost answer can be asked for again unchanged, and so
// that stoppedText names the address. The function is passed explicitly so that the style's base
// is used rather than the default.
TransferStep ArchiveReadTransfer::request(uint8_t code, uint32_t addr) {
  addr_ = addr;
  lastCode_ = code;
  TransferRequest r;
  r.command = style_.requestCommand;
  r.payload = BuildArchiveRequest(array_, code, addr, password_, static_cast<uint16_t>(style_.functionBase + array_));
  return TransferStep::send(std::move(r));
}

// Resets the counters and the address history, so each run starts again from address 0.
TransferStep ArchiveReadTransfer::begin() {
  readIndex_ = 0;
  repeats_ = 0;
  haveAddress_ = false;
  continues_ = 0;
  progress_ = {};
  return request(kArchiveStart, 0);
}

// With kContinueLimit 3: after a record at address 10, three Continue answers at 10 pass
// (continues_ 1, 2, 3) and a fourth fails. A Next answer repeating 10 fails at once, and so does
// any lower address.
std::optional<TransferStep> ArchiveReadTransfer::checkAddress(uint8_t code, uint32_t addr) {
  if (haveAddress_) {
    if (addr < lastAddress_)
      return TransferStep::failed(stoppedText("the device went back to address " + std::to_string(addr) +
                                              " after address " + std::to_string(lastAddress_)));
    if (addr == lastAddress_ && (code != kArchiveContinue || ++continues_ > kContinueLimit))
      return TransferStep::failed(stoppedText("the device keeps returning address " + std::to_string(addr)));
  }
  // A new address restarts the count, counting this answer when it is a Continue.
  if (!haveAddress_ || addr != lastAddress_) continues_ = code == kArchiveContinue ? 1 : 0;
  haveAddress_ = true;
  lastAddress_ = addr;
  return std::nullopt;
}

TransferStep ArchiveReadTransfer::reply(uint16_t code, const uint8_t* payload, std::size_t size) {
  // Replies of other commands are left waiting and are not treated as errors.
  if (code != style_.replyCommand) return TransferStep::wait();
  std::string why;
  const std::optional<ArchiveReply> p = DecodeArchivePacket(payload, size, &why);
  if (!p) {
    if (repeats_ >= kRepeats) return TransferStep::failed(stoppedText("bad packet: " + why));
    ++repeats_;
    // The answer to the last request was lost: the same request again, so
    // a record already taken is not asked for a second time.
    return request(lastCode_, addr_);
  }
  // A packet of another array never redirects the reading.
  if (p->function != style_.functionBase + array_) return TransferStep::wait();
  // A packet of this array clears the repeat count, so kRepeats bounds only consecutive bad
  // packets.
  repeats_ = 0;
  const std::size_t b = p->bodyLength;
  // A record that fails ArchiveRecordAccepted counts as not shown; with no sink, every accepted
  // record counts as shown.
  auto show = [&]() -> int {
    if (!ArchiveRecordAccepted(p->record.data(), b)) return 0;
    return sink_ ? sink_(p->record, b, p->deviceId) : 1;
  };
  switch (p->code) {
    case kArchiveContinue:
      if (auto stop = checkAddress(p->code, p->addr)) return *stop;
      return request(kArchiveNext, p->addr);
    case kArchiveNext: {
      if (auto stop = checkAddress(p->code, p->addr)) return *stop;
      const int answer = b >= 5 ? show() : 0;
      // A stop request still counts the record just shown, and the reading ends with done rather
      // than failed.
      if (answer == 2) {
        ++readIndex_;
        stopped_ = true;
        endMessage_ = "Array " + std::to_string(array_) + ": receiving stopped after " + Records(readIndex_);
        return TransferStep::done();
      }
      // With countShown only shown records count; otherwise every record answer counts, whether
      // shown or not.
      readIndex_ += style_.countShown ? answer : 1;
      progress_.unitsDone = static_cast<std::size_t>(readIndex_);
      progress_.bytesDone += b;
      // The limit fails the reading after the record has been shown, with addr_ set to that
      // record's address.
      if (readIndex_ >= maxRecords_) {
        addr_ = p->addr;
        return TransferStep::failed(stoppedText("reached the limit of " + std::to_string(maxRecords_) + " records per array"));
      }
      return request(kArchiveNext, p->addr);
    }
    case kArchiveEnd:
      // An end answer carries a record only when the body is longer than its Code/Addr word.
      // Without countShown, such a record lifts a zero count to 1, so the end says "Complete".
      if (b > 4) {
        const int answer = show();
        if (style_.countShown) readIndex_ += answer == 2 ? 1 : answer;
        else if (readIndex_ == 0) readIndex_ = 1;
      }
      if (readIndex_ <= 0) endMessage_ = "Array " + std::to_string(array_) + " empty";
      else endMessage_ = style_.countShown ? "Complete, Read " + std::to_string(readIndex_) + " records" : "Complete";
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

// Any other command keeps waiting, within the long erase timeout set in begin.
TransferStep ArchiveEraseTransfer::reply(uint16_t code, const uint8_t*, std::size_t) {
  return code == cmdResetArchivesReply ? TransferStep::done() : TransferStep::wait();
}

}  // namespace tarn
