#pragma once
// The live side of the I/O page and the device clock: the once-a-second
// poll (IOTimer1) of inputs, outputs, sensors and supply, the user's output
// changes, sensor renames and re-initialisation, and the clock.
//
// The poll sends only while nothing else waits for a reply on the bound
// link and no transfer runs there, so it never queues behind (or steals the
// replies of) another request. A request of the poll that gets no answer
// within ReplyTimeoutMs is given up, so one lost reply cannot stop the poll.
#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "core/config/live_status.h"

namespace tarn::ui {

class ShellWindow;
class TConfigEditor;
class BoundSession;

class TLiveStatus : public QObject {
  Q_OBJECT
 public:
  TLiveStatus(ShellWindow* shell, TConfigEditor* editor);

  QTimer IOTimer1;
  // How long a poll request may wait for its reply before it is given up.
  int ReplyTimeoutMs = 2500;
  // How long any other request (a user's action) may leave the link waiting
  // before the poll gives it up too.
  int OtherReplyTimeoutMs = 10000;
  // How often a rename or re-initialisation is sent again before it is
  // dropped with a "no answer".
  int MaxRetries = 2;

  // One tick (the timer calls it every second).
  void IOTimer1Timer();

  // Sent by the bound link's actions.
  void sendSetIO(BoundSession& link);
  void sendRename(BoundSession& link);
  void sendReinit(BoundSession& link);
  void sendIoControl(BoundSession& link);
  void setDeviceClock(BoundSession& link);
  void changeDateTime(BoundSession& link);

  // "GPS location": 0x0401 unless the dialling script must change first.
  void gpsLocation(BoundSession& link);
  // Reply 0x0402.
  void ShowDeviceLoaction(const tGPSloaction& reply);
  // "Show device loaction": the map of the shown place in the system's browser.
  void showOnMap();
  std::function<void(const QUrl&)> openUrl;

  // Replies.
  void ShowInOut();  // after a 0x0815 reply was taken into the bound record
  void ShowDeviceTime(const TDevDateTime& t);

  // The user's edits of the page.
  void outputChanged();
  void reinitClicked();
  void editSensorName();
  // Double-click on an analog input row: its alarm range in a small dialog.
  void editAlarmRange(int row);

  int timeouts() const { return timeouts_; }
  // The time the device's clock was last read (invalid: never).
  QDateTime lastClockReading() const { return clockReadAt_; }

 private:
  BoundSession* boundSession() const;
  int tag(const char* action) const;
  void setTag(const char* action, int value);
  void sent(uint16_t command);
  void checkTimeout(BoundSession* link);
  void showAges();

  ShellWindow* main_;
  TConfigEditor* editor_;
  int idleTicks_ = 0;
  uint16_t pollRequest_ = 0;  // the poll's request waiting for its reply (0: none)
  QElapsedTimer pollSent_;
  QElapsedTimer otherWait_;   // since a request not of the poll keeps the link waiting
  QElapsedTimer lastIo_;      // since the last inputs/outputs reply was shown
  int retries_ = 0;
  int timeouts_ = 0;
  QDateTime clockReadAt_;
  QElapsedTimer clockAge_;
};

}  // namespace tarn::ui
