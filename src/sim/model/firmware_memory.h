#pragma once
// The firmware side of a simulated device: its program memory, its data
// flash (which also holds the archive arrays) and its uploader, with the
// requests that reach them.
//
//   0x0506  start the uploader (0x0508); with an image accepted by 0x080F
//           the uploader installs it from the flash and the device restarts
//           (the TCP connection closes after the reply)
//   0x1009  write a chunk into program memory (uploader only) -> 0x100A next offset
//   0x0500  read program memory -> 0x0501 t_uploadfile
//   0x0504  the direct upload is complete -> 0x0505
//   0x0502  restart -> 0x0503 (leaves the uploader)
//   0x050F  erase the data flash and the archives -> 0x0510
//   0x080B  write a chunk into the data flash -> 0x080C next offset
//   0x080D  read the data flash -> 0x080E t_uploadfile
//   0x080F  length and CRC-16 of the image in the flash -> 0x0810, or 0x7F01
//           when they do not match what is stored
//
// A chunk written at offset 0 starts a new image: the image's length (what
// a read-back returns records for) is one past the highest byte written
// since. Read-back records hold min(500, length - offset) bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarn::sim {

class DeviceModel;

class FirmwareMemory {
 public:
  // The device's address space for each memory.
  static constexpr std::size_t kCapacity = 8u * 1024 * 1024;

  struct Area {
    std::vector<uint8_t> bytes;  // unwritten bytes read 0xFF
    std::size_t length = 0;      // the image written last
    void write(uint32_t offset, const uint8_t* data, std::size_t n);
    std::vector<uint8_t> image() const;  // bytes[0 .. length)
    void erase() { *this = Area(); }
  };

  Area program;
  Area flash;
  bool uploaderRunning = false;
  // An image in the flash that passed its CRC check, waiting for the uploader.
  std::optional<std::size_t> pendingInstall;
  uint32_t announcedLength = 0;  // by 0x0504
  int installs = 0;              // images installed from the flash
  // The device's Version once an image is installed from the flash (the
  // build the test's image stands for); unset: it keeps its Version.
  std::optional<uint16_t> versionAfterInstall;

  // Changes one stored byte (the fault plan's damaged chunk).
  static void corrupt(Area& a, uint32_t offset);
};

// Installs the firmware requests on a model (they replace the model's plain
// restart, uploader and erase handlers, keeping their counters).
void InstallFirmwareHandlers(DeviceModel& model);

}  // namespace tarn::sim
