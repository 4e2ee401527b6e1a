#pragma once
// The archive window: every archive record that reaches the program, from
// any source, one grid page per meter (letters, device ID, meter ID) and one
// hex page per MODBUS format, listed in a tree; the record count, "Stop
// receiving", and the HTML and CSV reports. It never talks to a device.
//
// Records come in through FillArray and wait in a queue; they are put on the
// pages between events, in batches, so a long reading never stalls the
// window and nothing processes events inside the intake.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <map>
#include <tuple>
#include <memory>
#include <functional>
#include <vector>

#include "core/archives/archive_record.h"

class QCheckBox;
class QLabel;
class QStackedWidget;
class QStatusBar;
class QTableView;
class QTextEdit;
class QToolButton;
class QTreeWidget;

namespace tarn::ui {

class ArchiveGridModel;

class TfmArchiveWindow : public QWidget {
  Q_OBJECT
 public:
  explicit TfmArchiveWindow(QWidget* parent = nullptr);
  ~TfmArchiveWindow() override;

  // The one window of the program: created (and shown) on demand by the
  // callers that have a record; null while there is none.
  static TfmArchiveWindow* instance();
  static TfmArchiveWindow* open(QWidget* parent = nullptr);

  // Takes one record: StopReceiving + 1 for a record that will be shown, 0
  // for a meter record with more than 60 values (skipped).
  int FillArray(const std::vector<uint8_t>& record, uint32_t deviceId);
  // The user starts a new read: "Stop receiving" is cleared.
  void newReadStarted();

  int StopReceiving = 0;
  int RecordCount = 0;

  // Puts every queued record on its page now (tests; the window does it by
  // itself between events).
  void flush();

  // Pages in creation order.
  int pageCount() const;
  QString pageCaption(int i) const;
  ArchiveGridModel* gridModel(int i) const;  // null for a MODBUS page
  QTextEdit* hexPage(int i) const;           // null for a grid page
  QString meterType(int i) const;            // the grid's meter type text
  uint32_t meterId(int i) const;
  void selectPage(int i);

  // Reports. The file is written; the open hook shows it (the system's
  // program for the file; tests replace it).
  bool MakeCsvReport(const QString& file);
  bool MakeReport(const QString& file);
  std::function<void(const QString& file)> openFile;

  // The "Plot" view of meter page i for the given value columns (all the
  // numeric columns when empty); returns the dialog (shown, not modal).
  QWidget* plot(int page, const QList<int>& columns = {});

  // How dates and numbers are written (the user's locale by default).
  ArchiveTextOptions textOptions;

 signals:
  void recordCountChanged(int count);

 private:
  struct Pending {
    std::vector<uint8_t> record;
    uint32_t deviceId;
  };
  struct Page;
  Page* findOrAddGridPage(const QString& caption, uint32_t meterId, const QString& type);
  Page* findOrAddHexPage(const QString& caption);
  void addToPage(const Pending& p);
  void drawModbus(Page* page, const ModbusRecord& m);
  void makeReportAsked();
  static void fitColumns(QTableView* view, ArchiveGridModel* model, int firstRow);
  void makeCsvReportAsked();

  // Pages by meter identity (manufacturer code, device ID, meter ID), so a
  // record finds its page without building its caption.
  std::map<std::tuple<uint16_t, uint32_t, uint32_t>, Page*> meterPages_;
  // The last record time and its text (records come in time order).
  CivilStamp lastTime_;
  QString lastTimeText_;
  std::deque<Pending> queue_;
  QTimer intake_;
  std::vector<std::unique_ptr<Page>> pages_;
  QTreeWidget* tree_;
  QStackedWidget* stack_;
  QLabel* activeCaption_;
  QLabel* count_;
  QStatusBar* status_ = nullptr;  // where the reports went
  QCheckBox* autoScroll_;
  QToolButton* stop_;
};

}  // namespace tarn::ui
