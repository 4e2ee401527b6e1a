#pragma once
// "Log window": the raw traffic between the program and devices, link by
// link, and a small terminal. Every link reports its traffic through
// LogTraffic (core/link/traffic.h); while this window exists it is the sink,
// and TLogingThread hands the queued records to the text box a little at a
// time, so a link never waits for the display. Nothing is logged while the
// window is closed.
//
// Beyond the plain text: every record shown keeps the time of its first
// block, "Save decoded log" writes the kept records with the command names
// of the frames inside them, and both the queue and the text box are
// bounded (the status bar says what was dropped).
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

#include "core/link/traffic_log.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace tarn::net {
class TTCPSocket;
}

namespace tarn::ui {

// The queue of the log window and the timer that empties it into the text
// box (the device's own logger is a thread that only sleeps and hands work
// to the user-interface thread; a timer on that thread does the same).
class TLogingThread : public QObject {
  Q_OBJECT
 public:
  explicit TLogingThread(QObject* parent = nullptr);
  void AddRecord(LinkKind link, Direction dir, const uint8_t* data, std::size_t size);
  // Drops every queued record.
  void clear() { RecordList.clear(); }
  // Starts handing out queued records again (after "Stop").
  void wake();
  bool ClearList = false;
  TrafficQueue RecordList;

 signals:
  void record(const TrafficRecord& r);

 private:
  void drain();
  QTimer timer_;

 public:
  // While set, records stay queued (the window's "Stop").
  std::function<bool()> stopped;
};

class TfmLogWindow1 : public QWidget {
  Q_OBJECT
 public:
  // Records kept for "Save decoded log", and lines kept in the text box.
  static constexpr std::size_t kKeptRecords = 20000;
  static constexpr int kKeptLines = 50000;

  explicit TfmLogWindow1(QWidget* parent = nullptr);
  ~TfmLogWindow1() override;

  // The one log window (null while closed), and the one shown on demand:
  // "Log Window" and the directory's "Log device" open it.
  static TfmLogWindow1* instance();
  static TfmLogWindow1* open(QWidget* parent = nullptr);

  // Shows one block at once, past the queue and the filters (the device's
  // log connection, direction 0, and the queue's records).
  void ShowRawBlock(Direction dir, const uint8_t* data, std::size_t size, int64_t timeMs = 0);
  // The log connection of the device directory's "Log device": what it
  // receives is shown, what the user types goes there.
  void setLogSocket(net::TTCPSocket* socket);
  // Typed text without a log connection goes to the USB device as raw bytes
  // (false: no USB device in use).
  std::function<bool(const QByteArray&)> sendToUsb;

  TLogingThread& thread() { return thread_; }
  QString text() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void build();
  bool filterOn(LinkKind link) const;
  void showRecord(const TrafficRecord& r);
  void showQueue();
  void writeLog();
  void saveDecodedLog();
  void find();
  void convert();
  void sendTyped();

  TLogingThread thread_;
  QPlainTextEdit* box_ = nullptr;
  QCheckBox* edit_ = nullptr;
  QCheckBox* hex_ = nullptr;
  QCheckBox* stop_ = nullptr;
  QCheckBox* filters_[4] = {};
  QStatusBar* status_ = nullptr;
  QLabel* queueLabel_ = nullptr;
  QLabel* droppedLabel_ = nullptr;
  QPointer<net::TTCPSocket> LogSocket;
  QByteArray LogBuff;  // typed keys, up to Enter
  int LastDirection = -1;
  std::deque<TrafficRecord> kept_;
  std::size_t droppedRecords_ = 0, droppedBytes_ = 0;
  QString lastFind_;
};

}  // namespace tarn::ui
