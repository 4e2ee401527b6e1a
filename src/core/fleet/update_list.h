#pragma once
// The remote device update list: its rows, the file it keeps them in
// (UpdateDeviceList.ini), the states a device's run goes through and what
// the list shows of them.
//
//   [Boiler house]          the device name (UTF-8); a repeated name is saved
//   IP=192.168.1.50         with " 1", " 2", ... from one counter that runs
//   DeviceID=1300417        over the whole save
//   Version=1.57
//   Build=247
//   DeviceType=BREL
//   SignalQuality=23
//   Description=Successfully updated (2 min. 5 sec.)
//   Port=37770              missing or not a number: 37770
//   State=5                 the run's state as a number
//   Checked=True
#include <cstdint>
#include <string>
#include <vector>

#include "core/fleet/device_list.h"

namespace tarn {

constexpr int kUpdateListDefaultPort = 37770;

// The states of one device's run (the list file stores the number).
enum UpdateState : int {
  kUpdateIdle = -1,         // idle, stopped or timed out
  kUpdateConnecting = 0,    // connecting, configuration requested
  kUpdateWriting = 1,       // writing chunks
  kUpdateReading = 2,       // reading the image back
  kUpdateInstalling = 3,    // install requested
  kUpdateRestarting = 4,    // install accepted, the device restarts
  kUpdateUpdated = 5,       // "Successfully updated"
  kUpdateConfigRead = 6,    // "Successfully read configuration"
  kUpdateDiffers = 7,       // read-back difference
  kUpdateErasing = 8,       // erasing the data flash (and the archives)
  kUpdateErased = 9,        // erase finished, short pause before writing
  kUpdateBadCrc = 10,       // "Bad file CRC"
  kUpdateWrongBuild = 11,   // restarted, but not with the build expected
  kUpdateSkipped = 12,      // not of the chosen device type: only read
  kUpdateFailed = 13,       // gave up: no answer, attempts used up, never back
};

// Whether a run in this state has ended (-1, 5, 6, 7, 10 to 13).
bool UpdateStateFinal(int state);
// Whether the device is being changed or about to be (0 to 3, 8, 9): a
// lost link then means "start again".
bool UpdateStateBusy(int state);

enum class UpdateRowColour { Normal, RedWhiteText, SkyBlue, Yellow };
UpdateRowColour UpdateStateColour(int state);

// The texts a row shows.
namespace update_text {
constexpr const char* kConnecting = "Connecting...";
constexpr const char* kConnected = "Connected";
constexpr const char* kReadConfig = "Read device configuration";
constexpr const char* kUploading = "Uploading %6.2f%%";
constexpr const char* kDownloading = "Downloading %6.2f%%";
constexpr const char* kCheckCrc = "Check file CRC";
constexpr const char* kCrcOk = "CRC - OK";
constexpr const char* kUpdated = "Successfully updated";
constexpr const char* kConfigRead = "Successfully read configuration";
constexpr const char* kErrorAt = "Error at address %d";
constexpr const char* kErasing = "Deleting archyves...";
constexpr const char* kBadCrc = "Bad file CRC";
constexpr const char* kUserDisconnected = "User disconnected";
constexpr const char* kDeviceDisconnected = "Device disconnected";
constexpr const char* kRestartWait = "Wait %2d. Device restarting.";
constexpr const char* kReconnecting = "Connecting..... ";
}  // namespace update_text

// "Uploading  42.50%" from a format above with one number.
std::string UpdatePercentText(const char* format, double percent);
std::string UpdateErrorAtText(uint32_t address);
std::string UpdateRestartWaitText(int secondsLeft);
// "Build 245 found, 247 expected": a restarted device that does not run
// the build the run was for.
std::string UpdateWrongBuildText(int found, int expected);
// "Skipped: device type 10": a device of another type than the one chosen.
std::string UpdateSkippedText(int deviceType);
// Whether a row needs nothing more from a run of this mode (a resumed run
// passes it over): updated, skipped, or read in a check.
bool UpdateRowDone(int state, bool upload);
// A row's state text: the latest text, " (", the time since the device's
// run started as "%d min. " (only from the first whole minute on) and
// "%d sec." (the seconds within the minute), ")".
std::string UpdateTextWithElapsed(const std::string& text, int64_t elapsedMs);

// "BREL" (type 1), "BRReader" (type 10), else "Unkown".
std::string UpdateDeviceTypeText(int deviceType);
// The "Build" column: the device's Version as "#000".
std::string UpdateBuildText(int version);
// The "Version" column: the fixed firmware version label 1.57 as "#0.00".
std::string UpdateVersionLabel();

// The device type box of the window.
enum class UpdateTypeChoice { NotSelected, Brel, BrReader, AllDevices };

// What a run does once the device's configuration has been read. With
// "BREL" or "BRReader" chosen, a device of another type (an unknown one
// too) is never flashed: it ends skipped. "All devices" flashes every type.
struct UpdateAfterConfig {
  int state = kUpdateIdle;
  bool untick = false;  // the row's tick is cleared
  bool erase = false;   // the upload starts (erase, then the image)
};
// state: the row's state before the read (4: reconnected after an install);
// upload: "Upload firmware" (else "Check device"); imageLoaded: an update
// file is loaded; deviceType: as read.
UpdateAfterConfig DecideAfterConfigRead(int state, bool upload, bool imageLoaded, UpdateTypeChoice choice,
                                        int deviceType);

struct UpdateListRow {
  std::string name;  // UTF-8
  std::string ip;
  int port = kUpdateListDefaultPort;
  // The columns as shown.
  std::string deviceId, version, build, deviceType, signalQuality, description;
  int state = kUpdateIdle;
  bool checked = false;
  // Results of this program's runs (not kept in the list file): the build
  // read before the upload and after the restart, and when the run began
  // and ended (ISO 8601 texts; empty while unknown).
  std::string buildBefore, buildAfter, started, ended;
};

// Every section in file order; lines before the first section belong to no
// device. Never fails: a key that is missing reads as empty, an unreadable
// State as 0, an unreadable Checked as not ticked, a missing or non-numeric
// Port as 37770.
std::vector<UpdateListRow> ParseUpdateList(const std::string& bytes);
std::string SerializeUpdateList(const std::vector<UpdateListRow>& rows);
// A missing or unreadable file gives no rows and false.
bool LoadUpdateList(const std::string& path, std::vector<UpdateListRow>& out);
// The new file replaces the old one whole (written beside it and renamed).
bool SaveUpdateList(const std::string& path, const std::vector<UpdateListRow>& rows);

// "Resfresh list": a row per directory entry, named "Region, name" when the
// entry has a region, with its address and port, the other columns empty,
// state -1, ticked.
std::vector<UpdateListRow> UpdateRowsFromDirectory(const std::vector<DeviceListEntry>& entries);

// "Export results": a head line, then per row: name, address, ID, type,
// build before, build after, state, text, started, ended (";" separated,
// cells quoted where needed, CR LF line ends).
std::string UpdateResultsCsv(const std::vector<UpdateListRow>& rows);

}  // namespace tarn
