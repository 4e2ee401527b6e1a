#pragma once
// "Device update list": many Ethernet devices checked or updated in one run,
// each over its own connection (net/fleet/update_list_run.h). The window
// keeps its rows in UpdateDeviceList.ini; every row's end is also written
// there as it comes, so a run stopped or cut off can be started again for
// the rows still ticked.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "core/fleet/update_list.h"
#include "net/fleet/update_list_run.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarn::ui {

class TfmDeviceUpdateList : public QWidget {
  Q_OBJECT
 public:
  explicit TfmDeviceUpdateList(QWidget* parent = nullptr);
  ~TfmDeviceUpdateList() override;

  // The list differs from its file.
  bool changed() const { return changed_; }
  // At program end: "Save updated device list" (Yes, No) while the list
  // differs from its file; Yes saves it.
  void askSaveAtProgramEnd();
  bool running() const { return run_.running(); }
  const std::vector<UpdateListRow>& rows() const { return rows_; }
  // Tests shorten the device's waits.
  void setTimings(const net::UpdateTimings& t) { run_.setTimings(t); }
  // Loads the list file again (the rows as saved).
  void loadList();
  // Stops a run on (every row's end is written).
  void stopRun();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void build();
  void fillList();
  void showRow(int row);
  void setChanged(bool on);
  void updateControls();
  void showProgress();
  void onItemChanged(QTreeWidgetItem* item, int column);
  void refreshFromDirectory();
  bool saveList();
  void deleteSelected();
  void selectAll(bool on);
  void sortBy(int column);
  void loadFirmware();
  void toggleFullUpload();
  void execute(bool start);
  void exportResults();
  void onRunFinished();
  int rowOf(const QTreeWidgetItem* item) const;

  net::UpdateListFile file_;
  net::UpdateListRun run_;
  std::vector<UpdateListRow> rows_;
  std::shared_ptr<const std::vector<uint8_t>> image_;
  bool changed_ = false;
  bool filling_ = false;  // the list is being filled by the program, not the user
  QTimer clock_;          // progress and time left while a run is on

  QLineEdit* firmwareField_ = nullptr;
  QCheckBox* uploadCompare_ = nullptr;
  QCheckBox* selectAll_ = nullptr;
  QComboBox* updateType_ = nullptr;
  QComboBox* deviceType_ = nullptr;
  QLineEdit* expectBuild_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QPushButton* execute_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* loadFirmware_ = nullptr;
  QPushButton* export_ = nullptr;
  QLabel* progress_ = nullptr;
  QAction* updateDevices_ = nullptr;
  QAction* fullUpload_ = nullptr;
};

}  // namespace tarn::ui
