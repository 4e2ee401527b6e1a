/*
 * Runs a firmware plan, an ordered list of steps, over the device link, and estimates the time
 * left from byte progress. Factory functions build the plans. begin() checks the image and sizes
 * the progress, enter() sends each step's first request, and reply() ignores frames other than the
 * awaited reply code and otherwise calls next() or sends the following chunk request. Write steps
 * send chunks of up to 500 bytes, and the device answers with the offset it wants next. Compare
 * steps read chunks back and compare them with the image. changed_, taken_ and difference_ record
 * what the device went through, for outcome() and cancelNote().
 */
#include "core/firmware/firmware_transfer.h"

#include <algorithm>
#include <cstdio>

#include "core/common/bytes.h"
#include "core/config/config_transfer.h"
#include "core/link/commands.h"
#include "core/link/dispatch.h"
#include "core/link/frame.h"

namespace tarn {

namespace {

// Gives the offset in decimal and as six hex digits: 1000 gives "offset 1000 (0x0003E8)". Six
// digits cover every offset below the 8 MiB space.
std::string At(uint32_t offset) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "offset %u (0x%06X)", offset, offset);
  return buf;
}

// A four-byte little-endian payload, used for the image length and for the read-back offsets.
std::vector<uint8_t> Le32(uint32_t v) {
  std::vector<uint8_t> out(4);
  writeLe32(out.data(), v);
  return out;
}

bool IsWrite(FirmwareStep s) { return s == FirmwareStep::WriteProgram || s == FirmwareStep::WriteFlash; }
bool IsCompare(FirmwareStep s) { return s == FirmwareStep::CompareProgram || s == FirmwareStep::CompareFlash; }

// Ceiling division: 1200 bytes give 3 chunks (500, 500, 200), and 0 bytes give 0.
std::size_t Chunks(std::size_t bytes) { return (bytes + kChunkSize - 1) / kChunkSize; }

// Chunk writes store the same bytes at the same place when repeated.
constexpr int kChunkRetries = 1;

}  // namespace

// The payload is offset (LE32), then length (LE32), then the bytes. A size of 0 gives only the
// 8-byte header. sendChunk passes at most kChunkSize bytes.
std::vector<uint8_t> EncodeUploadChunk(uint32_t offset, const uint8_t* data, std::size_t size) {
  std::vector<uint8_t> out(8 + size);
  writeLe32(out.data(), offset);
  writeLe32(out.data() + 4, static_cast<uint32_t>(size));
  if (size) std::copy(data, data + size, out.begin() + 8);
  return out;
}

// --- plans ---------------------------------------------------------------------

FirmwarePlan DirectUploadPlan(bool verify) {
  // With verify the plan has six steps in this order. FinishProgram sends the image length before
  // Restart.
  FirmwarePlan p;
  p.title = "firmware upload";
  p.steps = {FirmwareStep::BackUpConfig, FirmwareStep::StartUploader, FirmwareStep::WriteProgram};
  if (verify) p.steps.push_back(FirmwareStep::CompareProgram);
  p.steps.push_back(FirmwareStep::FinishProgram);
  p.steps.push_back(FirmwareStep::Restart);
  return p;
}

FirmwarePlan FlashUploadPlan(bool erase, bool verify) {
  FirmwarePlan p;
  p.title = "upload to flash";
  // Set even without erase, because WriteFlash writes over the archives in the data flash either
  // way.
  p.erasesArchives = true;
  p.steps = {FirmwareStep::BackUpConfig};
  if (erase) p.steps.push_back(FirmwareStep::EraseFlash);
  p.steps.push_back(FirmwareStep::WriteFlash);
  if (verify) p.steps.push_back(FirmwareStep::CompareFlash);
  p.steps.push_back(FirmwareStep::InstallFromFlash);
  p.steps.push_back(FirmwareStep::StartInstaller);
  return p;
}

FirmwarePlan EraseFlashPlan() {
  FirmwarePlan p;
  p.title = "erase of the data flash";
  p.steps = {FirmwareStep::EraseFlash};
  p.erasesArchives = true;
  return p;
}

// The same as FlashUploadPlan without the configuration backup and without the erase.
FirmwarePlan FlashWritePlan(bool verify) {
  FirmwarePlan p;
  p.title = "upload to flash";
  p.steps = {FirmwareStep::WriteFlash};
  if (verify) p.steps.push_back(FirmwareStep::CompareFlash);
  p.steps.push_back(FirmwareStep::InstallFromFlash);
  p.steps.push_back(FirmwareStep::StartInstaller);
  return p;
}

FirmwarePlan CompareProgramPlan() {
  FirmwarePlan p;
  p.title = "firmware compare";
  p.steps = {FirmwareStep::CompareProgram};
  // A difference ends the run as done rather than failed, and outcome() then reports "differs at"
  // the first differing offset.
  p.differenceFails = false;
  return p;
}

FirmwarePlan CompareFlashPlan() {
  FirmwarePlan p;
  p.title = "flash compare";
  p.steps = {FirmwareStep::CompareFlash};
  p.differenceFails = false;
  return p;
}

FirmwarePlan FinishProgramPlan() {
  FirmwarePlan p;
  p.title = "firmware installation";
  p.steps = {FirmwareStep::FinishProgram, FirmwareStep::Restart};
  return p;
}

FirmwarePlan InstallFromFlashPlan() {
  FirmwarePlan p;
  p.title = "installation from flash";
  p.steps = {FirmwareStep::BackUpConfig, FirmwareStep::InstallFromFlash, FirmwareStep::StartInstaller};
  return p;
}

// --- the engine ------------------------------------------------------------------

FirmwareTransfer::FirmwareTransfer(std::vector<uint8_t> image, FirmwarePlan plan, BeforeChange beforeChange)
    : image_(std::move(image)), plan_(std::move(plan)), beforeChange_(std::move(beforeChange)) {}

// An empty plan reports BackUpConfig. An index past the end is clamped, so after the run ends
// step() keeps naming the last step.
FirmwareStep FirmwareTransfer::step() const {
  if (plan_.steps.empty()) return FirmwareStep::BackUpConfig;
  return plan_.steps[std::min(index_, plan_.steps.size() - 1)];
}

// Only write and compare steps move image bytes. The other steps report 0.
std::size_t FirmwareTransfer::stepBytesTotal() const {
  const FirmwareStep s = step();
  return IsWrite(s) || IsCompare(s) ? image_.size() : 0;
}

std::string FirmwareTransfer::stepCaption() const {
  switch (step()) {
    case FirmwareStep::BackUpConfig: return "Backing up the configuration ...";
    case FirmwareStep::StartUploader: return "Starting the uploader ...";
    case FirmwareStep::EraseFlash: return "Deleting flash ...";
    case FirmwareStep::WriteProgram: return "Upload file...";
    case FirmwareStep::CompareProgram: return "Download file...";
    case FirmwareStep::FinishProgram: return "Finishing the upload ...";
    case FirmwareStep::Restart: return "Restarting the device ...";
    case FirmwareStep::WriteFlash: return "Upload firmware to flash ...";
    case FirmwareStep::CompareFlash: return "Download and compare firmware...";
    case FirmwareStep::InstallFromFlash: return "Checking the image in the flash ...";
    case FirmwareStep::StartInstaller: return "Starting the installation ...";
  }
  return "";
}

// Failure takes precedence, then a found difference, then the device having taken the image.
std::string FirmwareTransfer::outcome() const {
  if (!succeeded()) return failure();
  if (difference_) return "differs at " + At(*difference_);
  if (taken_) return msg::DeviceUpdating;
  return "identical";
}

// The checks run in this order: the image taken, then nothing changed, then whether the plan
// writes to flash and whether it erased first.
std::string FirmwareTransfer::cancelNote() const {
  if (taken_) return "The device has already taken the new firmware and installs it.";
  if (!changed_) return "Nothing was changed on the device.";
  const bool flash = std::find(plan_.steps.begin(), plan_.steps.end(), FirmwareStep::WriteFlash) != plan_.steps.end();
  if (flash) {
    const bool erased = std::find(plan_.steps.begin(), plan_.steps.end(), FirmwareStep::EraseFlash) != plan_.steps.end();
    return std::string(erased ? "The data flash was erased, with the archives, and holds part of the new image."
                              : "The data flash holds part of the new image, written over the archives there.") +
           " Nothing was installed: the device keeps running its present firmware.";
  }
  return "The device waits in its uploader with part of the new firmware written; it runs again only after a "
         "complete firmware upload.";
}

// Describes the request outstanding in the current step, for messages about a missing or bad
// answer.
std::string FirmwareTransfer::requestText() const {
  const std::string of = " of the " + title();
  switch (step()) {
    case FirmwareStep::BackUpConfig: return "the configuration read before the " + title();
    case FirmwareStep::StartUploader: return "the uploader start" + of;
    case FirmwareStep::EraseFlash: return "the erase of the data flash" + of;
    case FirmwareStep::WriteProgram:
    case FirmwareStep::WriteFlash: return "the chunk at " + At(offset_) + of;
    case FirmwareStep::CompareProgram:
    case FirmwareStep::CompareFlash: return "the read-back at " + At(offset_) + of;
    case FirmwareStep::FinishProgram: return "the end (image length)" + of;
    case FirmwareStep::Restart: return "the restart" + of;
    case FirmwareStep::InstallFromFlash: return "the end (image length and CRC)" + of;
    case FirmwareStep::StartInstaller: return "the installation start" + of;
  }
  return "the " + title();
}

TransferStep FirmwareTransfer::begin() {
  if (image_.empty()) return TransferStep::failed("No firmware image is loaded; nothing was sent.");
  if (image_.size() > kImageSpace)
    return TransferStep::failed("The image has " + std::to_string(image_.size()) +
                                " bytes, more than the device's 8 MiB; nothing was sent.");
  if (plan_.steps.empty()) return TransferStep::failed("The " + title() + " has no steps.");
  std::size_t dataSteps = 0;
  for (FirmwareStep s : plan_.steps) dataSteps += IsWrite(s) || IsCompare(s);
  // Only write and compare steps count. Example: a write plus a compare of a 1200-byte image gives
  // 2 data steps, 6 chunk units and 2400 bytes.
  progress_ = {0, dataSteps * Chunks(image_.size()), 0, dataSteps * image_.size()};
  return enter(0);
}

void FirmwareTransfer::countProgress() {
  progress_.bytesDone = bytesBefore_ + stepDone_;
  // bytesBefore_ grows by whole image sizes, so the division counts the finished data steps.
  // Example: a 1200-byte image, the write finished and 500 bytes compared gives 1*3 + 1 = 4 units
  // and 1700 bytes.
  progress_.unitsDone = (bytesBefore_ / std::max<std::size_t>(1, image_.size())) * Chunks(image_.size()) + Chunks(stepDone_);
}

TransferStep FirmwareTransfer::enter(std::size_t index) {
  // Leaving a data step adds its whole image length to bytesBefore_ before the per-step counters
  // are reset below.
  if (index > 0 && index <= plan_.steps.size()) {
    const FirmwareStep was = plan_.steps[index - 1];
    if (IsWrite(was) || IsCompare(was)) bytesBefore_ += image_.size();
  }
  index_ = index;
  stepDone_ = 0;
  offset_ = previous_ = 0;
  staleOk_ = false;
  countProgress();
  // Past the last step the index is clamped back, so step() still names a real step after done.
  if (index_ >= plan_.steps.size()) {
    index_ = plan_.steps.size() - 1;
    return TransferStep::done();
  }
  switch (plan_.steps[index_]) {
    case FirmwareStep::BackUpConfig: return TransferStep::send({cmdReadConfig, {}, true, kReadRetries});
    case FirmwareStep::StartUploader:
    case FirmwareStep::StartInstaller: return TransferStep::send({cmdStartUploader, {}, true, 0});
    case FirmwareStep::EraseFlash:
      // Set when the erase is sent, before any answer, so a cancel during the erase reports the
      // device as changed.
      changed_ = true;
      return TransferStep::send({cmdResetArchives, {}, true, 0, plan_.eraseTimeoutMs});
    case FirmwareStep::WriteProgram:
    case FirmwareStep::WriteFlash:
      changed_ = true;
      return sendChunk();
    case FirmwareStep::CompareProgram:
    case FirmwareStep::CompareFlash: return sendRead();
    case FirmwareStep::FinishProgram:
      return TransferStep::send({cmdFirmwareSize, Le32(static_cast<uint32_t>(image_.size())), true, 0, plan_.chunkTimeoutMs});
    case FirmwareStep::Restart: return TransferStep::send({cmdRestartDevice, {}, true, 0});
    // The payload is 6 bytes: the image length (LE32), then the CRC-16 of the whole image (LE16).
    case FirmwareStep::InstallFromFlash: {
      std::vector<uint8_t> p(6);
      writeLe32(p.data(), static_cast<uint32_t>(image_.size()));
      writeLe16(p.data() + 4, Crc16(image_.data(), image_.size()));
      return TransferStep::send({cmdFlashUploadDone, p, true, 0, plan_.installTimeoutMs});
    }
  }
  return TransferStep::failed("unknown step");
}

TransferStep FirmwareTransfer::sendChunk() {
  // The last chunk carries the rest: for a 1200-byte image, offset 1000 sends 200 bytes.
  const std::size_t n = std::min(kChunkSize, image_.size() - offset_);
  const uint16_t code = step() == FirmwareStep::WriteProgram ? cmdWriteFirmwareChunk : cmdWriteFlashChunk;
  return TransferStep::send(
      {code, EncodeUploadChunk(offset_, image_.data() + offset_, n), true, kChunkRetries, plan_.chunkTimeoutMs});
}

TransferStep FirmwareTransfer::sendRead() {
  const uint16_t code = step() == FirmwareStep::CompareProgram ? cmdReadFirmwareChunk : cmdReadFlashChunk;
  return TransferStep::send({code, Le32(offset_), true, kReadRetries, plan_.chunkTimeoutMs});
}

TransferStep FirmwareTransfer::reply(uint16_t code, const uint8_t* p, std::size_t n) {
  switch (step()) {
    case FirmwareStep::BackUpConfig: {
      // Any other frame code leaves the step waiting rather than ending it.
      if (code != cmdReadConfig) return TransferStep::wait();
      if (n < TFullDeviceConfig::Size) return tooShort(n, TFullDeviceConfig::Size);
      TFullDeviceConfig cfg;
      cfg.assign(p, n);
      present_ = cfg;
      if (beforeChange_) {
        std::string why;
        if (!beforeChange_(cfg, why)) return TransferStep::failed(why + " Nothing was sent to the device.");
      }
      return next();
    }
    case FirmwareStep::StartUploader:
    case FirmwareStep::StartInstaller:
      if (code != cmdStartUploaderReply) return TransferStep::wait();
      // Only the uploader start counts as a change; an installer start reply does not set
      // changed_.
      if (step() == FirmwareStep::StartUploader) changed_ = true;
      return next();
    case FirmwareStep::EraseFlash:
      if (code != cmdResetArchivesReply) return TransferStep::wait();
      return next();
    case FirmwareStep::WriteProgram:
      if (code != cmdWriteFirmwareChunkReply) return TransferStep::wait();
      return takeNextOffset(p, n);
    case FirmwareStep::WriteFlash:
      if (code != cmdWriteFlashChunkReply) return TransferStep::wait();
      return takeNextOffset(p, n);
    case FirmwareStep::CompareProgram:
      if (code != cmdReadFirmwareChunkReply) return TransferStep::wait();
      return takeRecord(p, n);
    case FirmwareStep::CompareFlash:
      if (code != cmdReadFlashChunkReply) return TransferStep::wait();
      return takeRecord(p, n);
    case FirmwareStep::FinishProgram:
      if (code != cmdFirmwareSizeReply) return TransferStep::wait();
      // From here cancelNote says the device installs, and a lost link or timeout during Restart
      // counts as done.
      taken_ = true;
      return next();
    case FirmwareStep::Restart:
      if (code != cmdRestartDeviceReply) return TransferStep::wait();
      return next();
    case FirmwareStep::InstallFromFlash:
      if (code != cmdFlashUploadDoneReply) return TransferStep::wait();
      taken_ = true;
      return next();
  }
  return TransferStep::wait();
}

// The device answers a chunk with the next offset it wants, and it must equal offset_ plus the
// chunk size. Example: at offset 500 of a 1200-byte image the expected answer is 1000.
TransferStep FirmwareTransfer::takeNextOffset(const uint8_t* p, std::size_t n) {
  if (n < 4)
    return TransferStep::failed("The device's answer to the chunk at " + At(offset_) + " is too short (" +
                                std::to_string(n) + " bytes, 4 expected).");
  const uint32_t got = readLe32(p);
  const std::size_t size = std::min(kChunkSize, image_.size() - offset_);
  const uint32_t want = offset_ + static_cast<uint32_t>(size);
  if (got != want) {
    // The late answer to an earlier copy of the previous chunk.
    if (staleOk_ && got == offset_) return TransferStep::wait();
    return TransferStep::failed("After the chunk at " + At(offset_) + " the device asked for offset " +
                                std::to_string(got) + " (" + std::to_string(want) + " expected); the " + title() +
                                " was stopped.");
  }
  stepDone_ = want;
  countProgress();
  // The last chunk has been acknowledged, so the step is complete.
  if (want >= image_.size()) return next();
  // Records the result of outstandingRepeated() for the chunk just acknowledged. A later answer to
  // that chunk names the new offset_, and the check above waits it out only when this is set.
  staleOk_ = outstandingRepeated();
  previous_ = offset_;
  offset_ = want;
  return sendChunk();
}

// A read-back record is its offset (LE32), its size (LE32), then the bytes. It must be for
// offset_, or for previous_ while staleOk_ is set.
TransferStep FirmwareTransfer::takeRecord(const uint8_t* p, std::size_t n) {
  if (n < 8)
    return TransferStep::failed("The device's read-back record at " + At(offset_) + " is too short (" +
                                std::to_string(n) + " bytes, at least 8 expected).");
  const uint32_t recOffset = readLe32(p);
  const uint32_t recSize = readLe32(p + 4);
  if (recOffset != offset_) {
    if (staleOk_ && recOffset == previous_) return TransferStep::wait();
    return TransferStep::failed("The device sent the bytes at offset " + std::to_string(recOffset) + " when " +
                                At(offset_) + " was asked for.");
  }
  // The read-back requests carry no length: at the last offset a device may
  // answer a whole record. Only the bytes below the image length count.
  const std::size_t want = std::min(kChunkSize, image_.size() - offset_);
  // Example: a 1200-byte image at offset 1000 wants 200 bytes, so record sizes from 200 to 500
  // pass. At every other offset the size must be exactly 500.
  if (recSize < want || recSize > kChunkSize)
    return TransferStep::failed("The device sent " + std::to_string(recSize) + " bytes at " + At(offset_) + " (" +
                                (want == kChunkSize ? std::to_string(want) : std::to_string(want) + " to " + std::to_string(kChunkSize)) +
                                " expected).");
  // The frame must hold all the wanted bytes after the 8-byte header. Bytes past want are not
  // compared.
  if (n < 8 + want)
    return TransferStep::failed("The device's read-back record at " + At(offset_) + " is cut short (" +
                                std::to_string(n - 8) + " of " + std::to_string(want) + " bytes).");
  const uint8_t* mine = image_.data() + offset_;
  const auto diff = std::mismatch(mine, mine + want, p + 8);
  if (diff.first != mine + want) {
    // The first differing byte's image offset: a mismatch 7 bytes into the chunk at 500 gives 507.
    const uint32_t at = offset_ + static_cast<uint32_t>(diff.first - mine);
    difference_ = at;
    if (plan_.differenceFails)
      return TransferStep::failed("The firmware read back from the device differs from the image at " + At(at) +
                                  "; the " + title() + " was stopped and nothing was installed.");
    // With differenceFails off, the run ends here as done, the counted bytes reach the end of this
    // chunk, and no further read is sent.
    stepDone_ = offset_ + want;
    countProgress();
    return TransferStep::done();
  }
  stepDone_ = offset_ + want;
  countProgress();
  // The last chunk matched, so the compare step is complete.
  if (stepDone_ >= image_.size()) return next();
  // A stale answer to the chunk just read would carry its offset, which becomes previous_ below.
  staleOk_ = outstandingRepeated();
  previous_ = offset_;
  offset_ = static_cast<uint32_t>(stepDone_);
  return sendRead();
}

// True only once the device has accepted the length or the install request and the run is in its
// restart or installer step, where the link dropping is expected.
bool FirmwareTransfer::deviceRestarting() const {
  return taken_ && (step() == FirmwareStep::Restart || step() == FirmwareStep::StartInstaller);
}

TransferStep FirmwareTransfer::linkLost() {
  // The device took the image and restarts: the link going is its end.
  if (deviceRestarting()) return TransferStep::done();
  return TransferEngine::linkLost();
}

TransferStep FirmwareTransfer::timedOut() {
  if (deviceRestarting()) return TransferStep::done();
  return TransferEngine::timedOut();
}

// --- time left ---------------------------------------------------------------------

void RemainingTime::update(std::size_t done, std::size_t total, int64_t nowMs) {
  // The clock starts only once, at the first update with done above 0. startDone_ keeps bytes
  // counted before that out of the rate.
  if (!startMs_ && done > 0) {
    // Time runs from the first byte; erasing and starting are not bytes.
    startMs_ = nowMs;
    startDone_ = done;
  }
  done_ = done;
  total_ = total;
  nowMs_ = nowMs;
}

std::optional<int64_t> RemainingTime::seconds() const {
  // No estimate is given without progress since the start or when there is nothing to do.
  if (!startMs_ || total_ == 0 || done_ <= startDone_) return std::nullopt;
  const int64_t elapsed = nowMs_ - *startMs_;
  // Less than a second of data gives no estimate.
  if (elapsed < 1000) return std::nullopt;
  const double rate = double(done_ - startDone_) / double(elapsed);  // bytes per ms
  // Example: started at 500 bytes and at 20500 after 10000 ms, the rate is 2 bytes/ms. With a
  // total of 100000, 79500 bytes are left, which is 39750 ms, rounded to 40 s.
  const double left = double(total_ - std::min(total_, done_)) / rate;
  return static_cast<int64_t>(left / 1000.0 + 0.5);
}

std::string RemainingTime::text() const {
  const auto s = seconds();
  if (!s) return "";
  char buf[48];
  // Example: 125 seconds gives "2 min 05 s left".
  if (*s >= 60)
    std::snprintf(buf, sizeof buf, "%lld min %02lld s left", static_cast<long long>(*s / 60),
                  static_cast<long long>(*s % 60));
  else
    std::snprintf(buf, sizeof buf, "%lld s left", static_cast<long long>(*s));
  return buf;
}

}  // namespace tarn
