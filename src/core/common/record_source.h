#pragma once
// Where a record that is about to be written to a device came from. A write
// sends only a record the user has seen come from somewhere: read from a
// device, or loaded from a file. A record of unknown origin (a zero-filled
// buffer, a page that was never filled) is never sent.
#include <cstdint>
#include <string>

namespace tarn {

enum class RecordOrigin { Unknown, ReadFromDevice, LoadedFromFile };

struct RecordSource {
  RecordOrigin origin = RecordOrigin::Unknown;
  int32_t deviceId = 0;  // ReadFromDevice: ID of the device it was read from
  std::string file;      // LoadedFromFile: the file it came from

  static RecordSource readFrom(int32_t id) { return {RecordOrigin::ReadFromDevice, id, {}}; }
  static RecordSource loadedFrom(std::string path) { return {RecordOrigin::LoadedFromFile, 0, std::move(path)}; }
};

// Why a record from this source may not be written to the device whose ID
// is connectedId; empty when it may. what names the record ("configuration").
inline std::string WriteRefusal(const RecordSource& s, int32_t connectedId, const std::string& what) {
  switch (s.origin) {
    case RecordOrigin::Unknown:
      return "This " + what + " was neither read from a device nor loaded from a file; nothing was written.";
    case RecordOrigin::ReadFromDevice:
      if (s.deviceId != connectedId)
        return "This " + what + " was read from device " + std::to_string(s.deviceId) +
               ", but the connected device is " + std::to_string(connectedId) + "; nothing was written.";
      return {};
    case RecordOrigin::LoadedFromFile:
      return {};
  }
  return "unknown record origin";
}

}  // namespace tarn
