#pragma once
// Firmware transfers as engines without I/O (core/link/transfer.h).
//
// A transfer is a plan: a list of steps run in order, each a short
// conversation with the device. The ways in are plans of the same steps:
//
//   direct upload (USB)      back up, 0x0506 uploader, 0x1009 chunks,
//                            [0x0500 read back and compare], 0x0504 length, 0x0502 restart
//   upload to flash (USB)    back up, 0x050F erase, 0x080B chunks,
//                            [0x080D read back and compare], 0x080F length + CRC-16, 0x0506
//   upload to flash (TCP)    the same without the erase
//   compare alone            0x0500 or 0x080D read back; "identical" or "differs at X"
//
// and a later caller (the update list) builds its own from the same steps.
//
// The device's numbers are checked, never trusted: the next offset in
// 0x100A / 0x080C must be the chunk's offset plus its size; a read-back
// record must carry the offset asked for, Size = min(500, bytes left) and at
// least 8 + Size bytes. Anything else ends the transfer as a failure that
// names the offset. The closing command (0x0504, 0x080F) goes out only after
// every byte was written and, when asked, compared.
//
// Chunk writes and reads are asked again when their reply does not come (the
// same bytes at the same offset store the same); a late reply to the earlier
// copy is recognised and passed over. Once the device has taken the image
// (0x0505, 0x0810) it restarts: a link that then goes away, or a restart
// reply that does not come, ends the transfer as done.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/config/device_config.h"
#include "core/firmware/firmware_image.h"
#include "core/link/transfer.h"

namespace tarn {

// t_uploadfile: Offset u32, Size u32, then Size bytes (at most 500) on the wire.
std::vector<uint8_t> EncodeUploadChunk(uint32_t offset, const uint8_t* data, std::size_t size);

enum class FirmwareStep {
  BackUpConfig,      // 0x0800 -> the configuration, handed to the backup
  StartUploader,     // 0x0506 -> 0x0508
  EraseFlash,        // 0x050F -> 0x0510 (the archive arrays go with it)
  WriteProgram,      // 0x1009 -> 0x100A, chunk by chunk
  CompareProgram,    // 0x0500 -> 0x0501, chunk by chunk
  FinishProgram,     // 0x0504 length -> 0x0505
  Restart,           // 0x0502 -> 0x0503
  WriteFlash,        // 0x080B -> 0x080C, chunk by chunk
  CompareFlash,      // 0x080D -> 0x080E, chunk by chunk
  InstallFromFlash,  // 0x080F length, CRC-16 -> 0x0810 (0x7F01: bad CRC)
  StartInstaller,    // 0x0506 -> 0x0508: the uploader installs the image from the flash
};

struct FirmwarePlan {
  std::string title;  // "upload to flash"
  std::vector<FirmwareStep> steps;
  // Uploads fail on a difference; a compare alone ends done with it as its result.
  bool differenceFails = true;
  // Reply time-outs of the slow steps (0: the link's own).
  int eraseTimeoutMs = 120000;
  int installTimeoutMs = 30000;
  int chunkTimeoutMs = 0;
  // The data flash also holds the archive arrays: a plan that writes it
  // takes them, and the user is asked first.
  bool erasesArchives = false;
};

// The plans of the program's own actions.
FirmwarePlan DirectUploadPlan(bool verify);
// USB erases first; TCP writes over what is there.
FirmwarePlan FlashUploadPlan(bool erase, bool verify);
// The update list's two halves of an upload to flash, with its pause between
// them: the erase alone, then the chunks, [the compare,] the install.
FirmwarePlan EraseFlashPlan();
FirmwarePlan FlashWritePlan(bool verify);
FirmwarePlan CompareProgramPlan();
FirmwarePlan CompareFlashPlan();
// After a compare alone, on the user's explicit yes.
FirmwarePlan FinishProgramPlan();
FirmwarePlan InstallFromFlashPlan();

class FirmwareTransfer : public TransferEngine {
 public:
  // Gets the device's configuration as read before anything is changed; a
  // false answer (with a reason) stops the transfer before any change.
  using BeforeChange = std::function<bool(const TFullDeviceConfig& present, std::string& why)>;

  // The transfer owns its copy of the image.
  FirmwareTransfer(std::vector<uint8_t> image, FirmwarePlan plan, BeforeChange beforeChange = {});

  std::string title() const override { return plan_.title; }
  const FirmwarePlan& plan() const { return plan_; }
  const std::vector<uint8_t>& image() const { return image_; }

  // The step running now (the last one once done).
  FirmwareStep step() const;
  // What the progress window says of it: "Upload firmware to flash ...",
  // "Deleting flash ...", "Download and compare firmware...".
  std::string stepCaption() const;
  // Bytes of the running step (write or compare).
  std::size_t stepBytesDone() const { return stepDone_; }
  std::size_t stepBytesTotal() const;

  // Where the device's image first differed from the file in a read-back
  // (nullopt when identical, or before the end): a compare alone's result,
  // or why an upload stopped.
  std::optional<uint32_t> difference() const { return difference_; }
  // The end in the user's words: "identical", "differs at offset 1500
  // (0x0005DC)", "Device updating, pease wait some time".
  std::string outcome() const;
  // The device's configuration as read by the backup step.
  const std::optional<TFullDeviceConfig>& present() const { return present_; }
  // What stopping now leaves on the device, for the cancel question and
  // the message after it.
  std::string cancelNote() const;

 protected:
  TransferStep begin() override;
  TransferStep reply(uint16_t code, const uint8_t* payload, std::size_t size) override;
  TransferStep linkLost() override;
  TransferStep timedOut() override;
  std::string requestText() const override;

 private:
  TransferStep enter(std::size_t index);
  TransferStep next() { return enter(index_ + 1); }
  TransferStep sendChunk();
  TransferStep sendRead();
  TransferStep takeNextOffset(const uint8_t* p, std::size_t n);
  TransferStep takeRecord(const uint8_t* p, std::size_t n);
  bool deviceRestarting() const;
  void countProgress();

  std::vector<uint8_t> image_;
  FirmwarePlan plan_;
  BeforeChange beforeChange_;
  std::size_t index_ = 0;
  uint32_t offset_ = 0;      // the chunk in flight
  uint32_t previous_ = 0;    // the chunk before it
  bool staleOk_ = false;     // the previous chunk went out twice: its late answer may come
  std::size_t stepDone_ = 0;
  std::size_t bytesBefore_ = 0;  // bytes of earlier data steps
  bool changed_ = false;         // something on the device was changed
  bool taken_ = false;           // the device accepted the image (0x0505 / 0x0810)
  std::optional<uint32_t> difference_;
  std::optional<TFullDeviceConfig> present_;
};

// The time left of a transfer from its progress: elapsed time scaled by
// the bytes still to go. Nothing until enough is known (a second and a
// chunk).
class RemainingTime {
 public:
  // Called with the bytes done (of the whole transfer) at a time in ms.
  void update(std::size_t done, std::size_t total, int64_t nowMs);
  void reset() { *this = RemainingTime(); }
  // Seconds left, or nullopt while unknown.
  std::optional<int64_t> seconds() const;
  // "1 min 05 s left", "12 s left", "" while unknown.
  std::string text() const;

 private:
  std::optional<int64_t> startMs_;
  std::size_t startDone_ = 0;
  std::size_t done_ = 0, total_ = 0;
  int64_t nowMs_ = 0;
};

}  // namespace tarn
