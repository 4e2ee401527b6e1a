#pragma once
// One device's run in the remote update list: its own connection (a
// DeviceClient), the configuration read, and in upload mode the firmware
// engine's steps (erase, chunks, read-back compare, install, uploader
// start), the wait while the device restarts and the confirming read.
//
//   connect -> configuration read -+-> check mode, other type: end (6, 12)
//                                  +-> erase (8) -> pause (9) -> chunks (1)
//        -> [read back (2)] -> install (3) -> "CRC - OK" (4) -> restart wait
//        -> reconnect -> configuration read -> "Successfully updated" (5)
//                                               or the wrong build (11)
//
// A link lost while the device is being changed starts the run again from
// the configuration read after a second (the image is written again), at
// most `attempts` times; a device that does not come back after its install
// within `returnWithinS` ends failed. Stop cancels every timer and wait:
// nothing reconnects afterwards.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

#include "core/config/device_config.h"
#include "core/fleet/update_list.h"

namespace tarn {
class FirmwareTransfer;
class TransferEngine;
}

namespace tarn::net {

class DeviceClient;

// The waits of a run. The defaults are the device's; tests and benchmarks
// shorten them here.
struct UpdateTimings {
  int replyTimeoutMs = 90000;       // every request
  int erasePauseMs = 3000;          // after the erase, before the first chunk
  int closeAfterInstallMs = 5000;   // after the uploader start the link is closed
  int reconnectDelayMs = 1000;      // after a lost link while the device is changed
  int restartWaitS = 60;            // after the install, before reconnecting
  int tickMs = 1000;                // one second of the restart countdown
  int returnWithinS = 600;          // the device must be back after its install
  int attempts = 3;                 // runs started after lost links
};

struct UpdateJob {
  bool upload = false;  // "Upload firmware" (else "Check device")
  bool compare = false; // "Upload and compare"
  UpdateTypeChoice choice = UpdateTypeChoice::NotSelected;
  // The update file's image, shared read-only by every row; null: none loaded.
  std::shared_ptr<const std::vector<uint8_t>> image;
  // The build (Version) the device must show after its restart; 0: any.
  int expectBuild = 0;
};

class DeviceUpdateRun : public QObject {
  Q_OBJECT
 public:
  DeviceUpdateRun(QString host, quint16 port, QObject* parent = nullptr);
  ~DeviceUpdateRun() override;

  void setTimings(const UpdateTimings& t) { timings_ = t; }
  const UpdateTimings& timings() const { return timings_; }

  // Starts the run (the row was ticked, or "Execute").
  void start(const UpdateJob& job);
  // The user stopped the run or unticked the row: "User disconnected",
  // state -1, connection closed, nothing pending.
  void stop();
  bool running() const { return running_; }

  int state() const { return state_; }
  // The latest text (without the elapsed time).
  QString text() const { return text_; }
  // Milliseconds since the run started (0 before).
  qint64 elapsedMs() const { return started_.isValid() ? started_.elapsed() : 0; }
  QString host() const { return host_; }
  quint16 port() const { return port_; }

  // What the configuration reads showed.
  std::optional<TFullDeviceConfig> config() const { return config_; }
  int buildBefore() const { return buildBefore_; }  // -1 while unknown
  int buildAfter() const { return buildAfter_; }

 signals:
  // State or text changed (the row is drawn again).
  void changed();
  // A configuration was read: the row's device columns change.
  void configurationRead();
  // The row's tick is cleared (the device needs nothing more).
  void untick();
  // The run ended (a final state).
  void ended();

 private:
  void connectNow();
  void onOpened();
  void onOpenFailed(const QString& why);
  void onLinkLost(const QString& why);
  void onFinished(bool ok, const QString& why);
  void onProgress();
  void afterConfig();
  void startWriting();
  void restartWait();
  void tickRestart();
  void lostWhileChanging(const QString& why);
  void stopTimers();
  void set(int state, const QString& text);
  void end(int state, const QString& text);
  void closeLink();

  enum class Phase { Idle, Config, Erase, Pause, Write, Installed, Waiting };

  QString host_;
  quint16 port_;
  UpdateTimings timings_;
  UpdateJob job_;
  std::unique_ptr<DeviceClient> client_;
  std::shared_ptr<TransferEngine> engine_;
  Phase phase_ = Phase::Idle;
  bool running_ = false;
  int state_ = kUpdateIdle;
  QString text_;
  QElapsedTimer started_;
  QElapsedTimer installedAt_;
  QTimer timer_;   // pauses, reconnect delays, restart countdown
  QTimer close_;   // the close after the uploader start
  int countdown_ = 0;
  int attemptsLeft_ = 0;
  std::optional<TFullDeviceConfig> config_;
  int buildBefore_ = -1;
  int buildAfter_ = -1;
};

}  // namespace tarn::net
