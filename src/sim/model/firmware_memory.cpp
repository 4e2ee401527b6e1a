/*
 * Simulates a device's program memory and data flash, and installs on a DeviceModel the handlers
 * that write, read, check and install firmware images. Chunk writes go through WriteChunk into an
 * Area, and reads come back through ReadChunk. The flash path is write chunks (0x080B), then the
 * length and CRC check (0x080F), which sets pendingInstall, then the uploader start (0x0506),
 * which copies the checked image into program memory and closes the link. The handlers capture the
 * model and its FirmwareMemory by reference, so the model must outlive them.
 */
#include "sim/model/firmware_memory.h"

#include <algorithm>

#include "core/common/bytes.h"
#include "core/firmware/firmware_image.h"
#include "core/link/commands.h"
#include "core/link/frame.h"
#include "sim/model/device_model.h"

namespace tarn::sim {

// Grows bytes to cover the write, filling any gap with 0xFF. For example, 500 bytes at offset 0
// and then 200 at offset 1000 give length 1200, with bytes 500-999 reading 0xFF.
void FirmwareMemory::Area::write(uint32_t offset, const uint8_t* data, std::size_t n) {
  // Only length is reset; bytes left from an earlier, longer image stay stored but fall outside
  // image() and read-backs.
  if (offset == 0) length = 0;  // a new image begins
  const std::size_t end = std::size_t(offset) + n;
  if (bytes.size() < end) bytes.resize(end, 0xFF);
  std::copy(data, data + n, bytes.begin() + offset);
  length = std::max(length, end);
}

std::vector<uint8_t> FirmwareMemory::Area::image() const {
  // The result is always exactly length bytes; the min keeps the copy within the stored bytes.
  std::vector<uint8_t> out(length, 0xFF);
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(length, bytes.size())), out.begin());
  return out;
}

void FirmwareMemory::corrupt(Area& a, uint32_t offset) {
  // XOR with a nonzero mask always changes the byte; an offset past the stored bytes changes
  // nothing.
  if (offset < a.bytes.size()) a.bytes[offset] = static_cast<uint8_t>(a.bytes[offset] ^ 0x5A);
}

namespace {

std::vector<Reply> One(uint16_t code) { return {Reply{code, {}}}; }

std::vector<uint8_t> Le32(uint32_t v) {
  std::vector<uint8_t> out(4);
  writeLe32(out.data(), v);
  return out;
}

// A chunk write: Offset, Size, then exactly Size bytes, at most 500.
std::vector<Reply> WriteChunk(DeviceModel& m, FirmwareMemory::Area& area, uint16_t request, uint16_t answer,
                              const uint8_t* p, std::size_t n) {
  // The 8-byte Offset and Size header must be present before it is read.
  if (n < 8) return One(cmdBadCrc);
  const uint32_t offset = readLe32(p);
  const uint32_t size = readLe32(p + 4);
  // The payload must be the header plus exactly Size bytes: Size 500 needs 508 bytes, and Size 501
  // is refused whatever the length.
  if (size > kChunkSize || n != 8 + std::size_t(size)) {
    m.log("request " + CommandLabel(request) + " not taken: chunk of " + std::to_string(size) + " bytes in a payload of " +
          std::to_string(n) + ": answered with cmdBadCrc");
    return One(cmdBadCrc);
  }
  // The sum is taken in size_t, so a large offset cannot wrap around in 32 bits and pass the
  // check.
  if (std::size_t(offset) + size > FirmwareMemory::kCapacity) {
    m.log("chunk at " + std::to_string(offset) + " lies outside the memory: answered with cmdWriteFileError");
    return One(cmdWriteFileError);
  }
  area.write(offset, p + 8, size);
  // The reply carries the next offset: a chunk of 500 at offset 1000 answers 1500.
  return {Reply{answer, Le32(offset + size)}};
}

std::vector<Reply> ReadChunk(const FirmwareMemory::Area& area, uint16_t answer, const uint8_t* p) {
  const uint32_t offset = readLe32(p);
  // Length 1200 and offset 1000 give a 200-byte record; an offset at or past length gives an empty
  // record with Size 0.
  const std::size_t size = offset < area.length ? std::min(kChunkSize, area.length - offset) : 0;
  std::vector<uint8_t> out(8 + size, 0xFF);
  writeLe32(out.data(), offset);
  writeLe32(out.data() + 4, static_cast<uint32_t>(size));
  for (std::size_t i = 0; i < size; ++i)
    if (offset + i < area.bytes.size()) out[8 + i] = area.bytes[offset + i];
  return {Reply{answer, out}};
}

}  // namespace

void InstallFirmwareHandlers(DeviceModel& m) {
  FirmwareMemory& fw = m.firmware;

  m.setHandler(cmdStartUploader, m.fixedLength(cmdStartUploader, 0, [&m, &fw](const uint8_t*, std::size_t) {
                 ++m.uploaderStarts;
                 // Installs only when 0x080F has accepted an image and no flash write has
                 // followed.
                 if (fw.pendingInstall) {
                   // The uploader installs the checked image and the device
                   // starts again: connections end.
                   fw.program.erase();
                   const std::vector<uint8_t> image = fw.flash.image();
                   // Copies only the CRC-checked length, not bytes written beyond it.
                   fw.program.write(0, image.data(), std::min(*fw.pendingInstall, image.size()));
                   ++fw.installs;
                   fw.pendingInstall.reset();
                   if (fw.versionAfterInstall) m.config.set(TDeviceConfig::Version, *fw.versionAfterInstall);
                   fw.uploaderRunning = false;
                   m.log("firmware of " + std::to_string(fw.program.length) + " bytes installed from the flash; device restarts");
                   Reply r{cmdStartUploaderReply, {}};
                   r.closeLink = true;
                   return std::vector<Reply>{r};
                 }
                 // Without a checked image, it only enters uploader mode, which 0x1009 needs.
                 fw.uploaderRunning = true;
                 m.log("uploader started");
                 return One(cmdStartUploaderReply);
               }));

  m.setHandler(cmdRestartDevice, m.fixedLength(cmdRestartDevice, 0, [&m, &fw](const uint8_t*, std::size_t) {
                 ++m.restarts;
                 // A restart leaves uploader mode but keeps any checked image pending.
                 fw.uploaderRunning = false;
                 m.log("device restarts");
                 return One(cmdRestartDeviceReply);
               }));

  m.setHandler(cmdResetArchives, m.fixedLength(cmdResetArchives, 0, [&m, &fw](const uint8_t*, std::size_t) {
                 ++m.archiveResets;
                 for (auto& list : m.archives.arrays) list.clear();
                 fw.flash.erase();
                 // The checked image is gone with the flash, so the next 0x0506 only starts the
                 // uploader.
                 fw.pendingInstall.reset();
                 m.log("data flash erased, all archives reset");
                 return One(cmdResetArchivesReply);
               }));

  m.setHandler(cmdWriteFirmwareChunk, [&m, &fw](const uint8_t* p, std::size_t n) {
    // Program memory takes chunks only while the uploader runs.
    if (!fw.uploaderRunning) {
      m.log("program chunk while the uploader does not run: answered with cmdUnknownCommand");
      return One(cmdUnknownCommand);
    }
    return WriteChunk(m, fw.program, cmdWriteFirmwareChunk, cmdWriteFirmwareChunkReply, p, n);
  });

  m.setHandler(cmdReadFirmwareChunk, m.fixedLength(cmdReadFirmwareChunk, 4, [&fw](const uint8_t* p, std::size_t) {
                 return ReadChunk(fw.program, cmdReadFirmwareChunkReply, p);
               }));

  m.setHandler(cmdFirmwareSize, m.fixedLength(cmdFirmwareSize, 4, [&m, &fw](const uint8_t* p, std::size_t) {
                 // The announced length is only stored; it is not compared with program memory.
                 fw.announcedLength = readLe32(p);
                 m.log("direct upload of " + std::to_string(fw.announcedLength) + " bytes complete");
                 return One(cmdFirmwareSizeReply);
               }));

  m.setHandler(cmdWriteFlashChunk, [&m, &fw](const uint8_t* p, std::size_t n) {
    // Any flash write invalidates a checked image until 0x080F checks the flash again.
    fw.pendingInstall.reset();
    // The image goes where the archive arrays are kept: a new one (written
    // from offset 0) takes their place.
    if (n >= 4 && readLe32(p) == 0) {
      bool held = false;
      for (auto& list : m.archives.arrays) {
        held = held || !list.empty();
        list.clear();
      }
      if (held) m.log("archives overwritten by the firmware image");
    }
    return WriteChunk(m, fw.flash, cmdWriteFlashChunk, cmdWriteFlashChunkReply, p, n);
  });

  m.setHandler(cmdReadFlashChunk, m.fixedLength(cmdReadFlashChunk, 4, [&fw](const uint8_t* p, std::size_t) {
                 return ReadChunk(fw.flash, cmdReadFlashChunkReply, p);
               }));

  m.setHandler(cmdFlashUploadDone, m.fixedLength(cmdFlashUploadDone, 6, [&m, &fw](const uint8_t* p, std::size_t) {
                 const uint32_t length = readLe32(p);
                 const uint16_t crc = readLe16(p + 4);
                 const std::vector<uint8_t> image = fw.flash.image();
                 // The CRC-16 covers the first length bytes of the image; a zero length or one
                 // past the written image is refused.
                 if (length == 0 || length > image.size() || Crc16(image.data(), length) != crc) {
                   m.log("image in the flash does not match its length " + std::to_string(length) +
                         " and CRC: answered with cmdBadCrc");
                   return One(cmdBadCrc);
                 }
                 fw.pendingInstall = length;
                 m.log("image of " + std::to_string(length) + " bytes in the flash checked; waiting for the uploader");
                 return One(cmdFlashUploadDoneReply);
               }));
}

}  // namespace tarn::sim
