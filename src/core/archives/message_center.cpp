/*
 * Runs the message center's side of one device connection with no I/O of its own. onBytes feeds
 * arriving bytes into a packet stream, and onPacket handles each whole packet. All packets to
 * send, trace lines and the close flag for that call gather in one Output. Archive reading is
 * driven by the device's reply codes: a list reply picks the first array from a 4-bit mask,
 * continue and next replies each trigger another next request, and an end reply moves on to the
 * next set bit. Members such as function_, the address tracking, the counters and ActyveArrays
 * carry over between calls, so one session must see one connection's bytes in order.
 */
#include "core/archives/message_center.h"

#include <cstdio>

#include "core/archives/archive_packet.h"
#include "core/archives/archive_record.h"
#include "core/common/bytes.h"
#include "core/common/device_text.h"
#include "core/config/live_records.h"

namespace tarn {

namespace {

// Repeat requests allowed in a row for packets that fail to decode; any good packet resets the
// count.
constexpr int kRepeats = 3;
// With continues_ starting at 1, three continue answers at one address pass and the fourth ends
// the reading.
constexpr int kContinueLimit = 3;

// f must hold exactly one %lld; output longer than 159 characters is cut off by snprintf.
std::string Format(const char* f, long long a) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}

// Accepts both numberings of the four arrays: 8..11, and kArchiveFunctionBase to
// kArchiveFunctionBase+3.
bool IsArchiveFunction(uint16_t f) {
  return (f >= 8 && f < 12) || (f >= kArchiveFunctionBase && f < kArchiveFunctionBase + 4);
}

}  // namespace

// A limit of zero or below becomes 1, so the limit test after the first next reply of an array
// already ends the reading.
MessageCenterSession::MessageCenterSession(uint32_t password, bool closeWhenEnd, RecordSink sink, int maxRecords)
    : password_(password), closeWhenEnd_(closeWhenEnd), sink_(std::move(sink)), maxRecords_(maxRecords > 0 ? maxRecords : 1) {}

// Static and built only from its arguments, so the repeat path can rebuild a request from the
// saved Arr and LastAddr.
std::vector<uint8_t> MessageCenterSession::Request(uint16_t function, uint32_t password, uint32_t addr, uint8_t code) {
  return BuildArchiveRequest(0, code, addr, password, function);
}

// An empty body with password 0 that carries back the given function word.
std::vector<uint8_t> MessageCenterSession::Acknowledgement(uint16_t function) { return BuildTarnRequest(function, {}, 0); }

MessageCenterSession::Output MessageCenterSession::onBytes(const uint8_t* data, std::size_t size, const std::string& peerIp,
                                                           const std::string& timeText) {
  // The loop stops as soon as a packet sets close; any packets still in stream_ are handled on a
  // later call.
  Output out;
  stream_.append(data, size);
  while (!out.close) {
    auto packet = stream_.next();
    if (!packet) break;
    onPacket(*packet, peerIp, timeText, out);
  }
  return out;
}

// Saving the function, Arr and LastAddr lets a bad packet be answered with the same request; Arr +
// 8 gives the function back for either numbering.
void MessageCenterSession::request(uint16_t function, uint32_t addr, uint8_t code, Output& out) {
  function_ = function;
  Arr = static_cast<uint32_t>(function - 8);
  LastAddr = addr;
  lastCode_ = code;
  out.send.push_back(Request(function, password_, addr, code));
}

// The array number is the function minus whichever base it falls under. close is set whatever
// closeWhenEnd_ says.
void MessageCenterSession::endReading(const std::string& why, Output& out) {
  out.trace.push_back("Array " + std::to_string(static_cast<int>(function_) - (function_ >= kArchiveFunctionBase ? kArchiveFunctionBase : 8)) +
                      ": reading stopped after " + std::to_string(records_) + " records at address " +
                      std::to_string(LastAddr) + " (" + why + ")");
  out.close = true;
}

void MessageCenterSession::onPacket(const std::vector<uint8_t>& p, const std::string& peerIp, const std::string& timeText,
                                    Output& out) {
  std::string why;
  const auto packet = DecodeTarnPacket(p.data(), p.size(), &why);
  if (!packet) {
    // The last request once more, while one is outstanding.
    if (function_ == 0) return;
    if (repeats_ >= kRepeats) return endReading("bad packet: " + why, out);
    ++repeats_;
    out.send.push_back(Request(static_cast<uint16_t>(Arr + 8), password_, LastAddr, kArchiveRepeat));
    return;
  }
  // Only failures in a row count toward kRepeats.
  repeats_ = 0;
  out.trace.push_back("Recv " + timeText + " <-");
  const uint16_t f = packet->function;
  const std::vector<uint8_t>& body = packet->body;
  const uint32_t id = packet->deviceId;

  if (f == kTarnModuleConfig) {
    if (!body.empty() && body[0] == 3) out.trace.push_back(Format("Event --> Device \"%lld\" configuration", id));
    if (closeWhenEnd_) out.close = true;
    return;
  }

  if (IsArchiveFunction(f)) {
    // The 4-byte head holds the code in byte 0 and the address in bytes 1..3; shorter bodies are
    // ignored.
    if (body.size() < 4) return;
    out.trace.push_back(Format("Load archive[%lld] data --> Device ID ", static_cast<long long>(f) - 8) + std::to_string(id) +
                        " --> IP[" + peerIp + "]");
    const uint8_t code = body[0];
    // Example: body 02 10 00 00 reads as 0x00001002; shifting right by 8 gives address 16, and
    // code is 2.
    const uint32_t addr = readLe32(body.data()) >> 8;
    const std::vector<uint8_t> record(body.begin() + 4, body.end());
    auto show = [&] {
      // Both the acceptance check and the sink get the whole body length. Without a sink a record
      // counts as shown, and ReadIndex counts shown records.
      if (!ArchiveRecordAccepted(record.data(), body.size())) return 0;
      const int a = sink_ ? sink_(record, body.size(), id) : 1;
      if (a) ++ReadIndex;
      return a;
    };
    // Addresses rise within an array; "continue" may repeat one a few times.
    auto addressOk = [&]() -> bool {
      // The check applies only to replies for the array being pulled and only after a baseline is
      // set. With last address 16, a reply at 12 ends the reading, and a next reply at 16 ends it
      // too.
      if (haveAddress_ && f == function_) {
        if (addr < lastAddress_) return endReading("the device went back to address " + std::to_string(addr), out), false;
        if (addr == lastAddress_ && (code != kArchiveContinue || ++continues_ > kContinueLimit))
          return endReading("the device keeps returning address " + std::to_string(addr), out), false;
      }
      // Moving to a new address restarts the continue count.
      if (!haveAddress_ || addr != lastAddress_) continues_ = code == kArchiveContinue ? 1 : 0;
      haveAddress_ = true;
      lastAddress_ = addr;
      return true;
    };
    switch (code) {
      // A continue answer carries no record. Next is asked again at the reported address, and
      // ReadIndex restarts.
      case kArchiveContinue:
        if (!addressOk()) return;
        ReadIndex = 0;
        request(f, addr, kArchiveNext, out);
        return;
      case kArchiveNext:
        if (!addressOk()) return;
        // A 4-byte body has no record to show but still counts toward records_.
        if (body.size() > 4) show();
        // records_ counts next replies in the current array; it is reset when an array starts, and
        // reaching the limit closes the whole connection.
        if (++records_ >= maxRecords_)
          return endReading("reached the limit of " + std::to_string(maxRecords_) + " records per array", out);
        request(f, addr, kArchiveNext, out);
        return;
      case kArchiveEnd: {
        // Example: after a list with mask 1010 the arrays are read with one bit shifted out. The
        // end of array 1 shifts to 10 (next = f+1), then to 1 (next = f+2), and array 3 starts.
        // The end of array 3 leaves the mask at 0, and the connection closes if closeWhenEnd_ is
        // set.
        if (body.size() > 4) show();
        uint16_t next = f;
        do {
          ActyveArrays >>= 1;
          ++next;
        } while (ActyveArrays != 0 && !(ActyveArrays & 1));
        if (ActyveArrays & 1) {
          haveAddress_ = false;
          records_ = 0;
          ReadIndex = 0;
          request(next, 0, kArchiveStart, out);
        } else if (closeWhenEnd_) {
          out.close = true;
        }
        return;
      }
      // A list reply: the low nibble of body[1] marks the arrays, and 0 or a missing byte means
      // all four. The loop moves first to the lowest set bit, counting from the list reply's own
      // function.
      case 6: {
        ReadIndex = 0;
        const uint32_t mask = body.size() > 1 ? (body[1] & 0x0Fu) : 0u;
        ActyveArrays = mask ? mask : 15;
        uint16_t first = f;
        while (!(ActyveArrays & 1)) {
          ActyveArrays >>= 1;
          ++first;
        }
        haveAddress_ = false;
        records_ = 0;
        request(first, 0, kArchiveStart, out);
        return;
      }
      default:
        return;
    }
  }

  // The trace names this a registration message. Each field of the decoded hello packet gets one
  // trace line, and a packet that fails to decode leaves only the header line.
  if (f == 0x0040) {
    out.trace.push_back(Format("Event --> Device \"%lld\" registration message --> IP[", id) + peerIp + "]");
    if (const auto h = DecodeHelloPacket(body.data(), body.size())) {
      char buf[160];
      out.trace.push_back("          IMEI \"" + GetDeviceText(*h, tHelloPacket::IMEI) + "\"");
      out.trace.push_back(Format("          Signal level \"%lld\"", h->get(tHelloPacket::SignalLevel)));
      out.trace.push_back("          SIM card ID \"" + GetDeviceText(*h, tHelloPacket::SIMCardNo) + "\"");
      out.trace.push_back("          Phone No ID \"" + GetDeviceText(*h, tHelloPacket::PhoneNo) + "\"");
      out.trace.push_back("          Operator \"" + GetDeviceText(*h, tHelloPacket::OperatorName) + "\"");
      out.trace.push_back(Format("          Connection type \"%lld\"", h->get(tHelloPacket::ConnectionType)));
      out.trace.push_back(Format("          External power \"%lld\"", h->get(tHelloPacket::ExternalPower)));
      const Taddr a = h->get(tHelloPacket::IPAddr);
      std::snprintf(buf, sizeof buf, "          GPRS IP addr \"%d.%d.%d.%d\"", a.octet(0), a.octet(1), a.octet(2), a.octet(3));
      out.trace.push_back(buf);
      std::snprintf(buf, sizeof buf, "          Latitude \"%10.7f\"", static_cast<double>(h->get(tHelloPacket::Latitude)));
      out.trace.push_back(buf);
      std::snprintf(buf, sizeof buf, "          Longitude \"%10.7f\"", static_cast<double>(h->get(tHelloPacket::Longitude)));
      out.trace.push_back(buf);
    }
    if (closeWhenEnd_) out.close = true;
    return;
  }

  // Functions read with bit 15 already cleared. A record is shown only when accepted and the sink
  // returns nonzero, and the acknowledgement is sent either way.
  if (f == 0x4000 || f == 0x4001) {
    out.trace.push_back("Get message --> Device ID " + std::to_string(id) + " --> IP[" + peerIp + "]");
    if (body.size() > 4) {
      const std::vector<uint8_t> record(body.begin() + 4, body.end());
      if (ArchiveRecordAccepted(record.data(), body.size()) && sink_ && sink_(record, body.size(), id)) ++ReadIndex;
    }
    // The acknowledgement names the function as it came (bit 15 kept).
    out.send.push_back(Acknowledgement(readLe16(p.data() + 20)));
    return;
  }
}

}  // namespace tarn
