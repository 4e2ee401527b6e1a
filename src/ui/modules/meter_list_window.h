#pragma once
// The "Meter device list" window (TfmMeterDeviceList): the meter list of an
// M-Bus module slot as a grid of "Nb", "Device ID" and "MBus Nb", with its
// keys, sorting, "Auto numeric", CSV export and import. Its read, write,
// change and clear buttons run the main window's meter list actions (and are
// enabled exactly when those are); a write first takes the grid into the
// bound link's held list, refusing (naming the row) what the list's form
// cannot hold.
#include <QDialog>
#include <QPointer>

#include "core/modules/meter_list.h"
#include "ui/base/shell_window.h"

class QPushButton;
class QTableWidget;

namespace tarn::ui {


class TfmMeterDeviceList : public QDialog {
  Q_OBJECT
 public:
  explicit TfmMeterDeviceList(ShellWindow* main);
  ~TfmMeterDeviceList() override;

  // The open window, if any (only one exists at a time).
  static TfmMeterDeviceList* instance();
  // Opens the window modally on the list (through RunDialog) and frees it
  // when it closes.
  static void openModal(ShellWindow* main, const HeldMeterList& list, const QString& device);

  // Shows a list (RefreshList): empty when its CRC does not match its form.
  void showList(const HeldMeterList& list, const QString& device);
  // The grid reduced to its header and one empty row.
  void clearGrid();
  // The grid as rows of text; a last row with no cells filled is no meter.
  std::vector<MeterRowText> rows() const;
  // FillMeterList: the grid into the bound link's held list. False (with a
  // "Bad parameter" message naming the row) when a row is not a meter or
  // there are more rows than the form holds.
  bool FillMeterList();

  void autoNumeric();  // from the current row on: MBus Nb := n, n + 1, ...
  void exportList();
  void importList();
  // Imports text (the file's contents); false (grid unchanged, message
  // naming the line) when a line is not a meter.
  bool importText(const std::string& text);

  QTableWidget* grid() const { return grid_; }
  MeterListForm form() const { return held_.form; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void runMainAction(const char* name);
  void syncButtons();
  void appendRow(const QString& id = QString(), const QString& nb = QString());
  void renumber();
  void setRows(const std::vector<MeterRowText>& rows);

  ShellRef main_;
  HeldMeterList held_;
  QTableWidget* grid_;
  QPushButton* btRead_;
  QPushButton* btWrite_;
  QPushButton* btChange_;
  QPushButton* btClear_;
};

}  // namespace tarn::ui
