#pragma once
// The "Extended boards" page: the boards on the device's extension bus as
// last read (type, bus address, a lamp per channel) and, for a board with
// outputs, the sixteen output check boxes that "Set EXT IO" sends.
#include <QWidget>
#include <array>

#include "core/config/live_records.h"

class QTreeWidget;
class QCheckBox;
class QLabel;
class QPushButton;

namespace tarn::ui {

class TExtBoardsPage : public QWidget {
  Q_OBJECT
 public:
  explicit TExtBoardsPage(QWidget* parent = nullptr);

  // Reply 0x0817: the list is rebuilt; the selected row stays when it still exists.
  void ShowExtBoards(const tEXT_data& boards);
  const tEXT_data& boards() const { return ext_; }
  // The selected row (-1: none) and its type.
  int selectedBoard() const;
  bool selectedBoardHasOutputs() const;
  // The sixteen check boxes as output bits ("00"-"07" bits 0-7, "10"-"17" bits 8-15).
  uint16_t outputBits() const;
  QTreeWidget* list() const { return list_; }
  QCheckBox* channel(int bit) const { return boxes_[std::size_t(bit)]; }
  QPushButton* setButton() const { return set_; }
  QPushButton* getButton() const { return get_; }
  // Enables the check boxes and "Set EXT IO" for a board with outputs.
  void updateStates(bool setBound);

 private:
  void vlEXTBoards1Change();
  QTreeWidget* list_;
  std::array<QCheckBox*, 16> boxes_{};
  QPushButton* set_;
  QPushButton* get_;
  tEXT_data ext_;
};

}  // namespace tarn::ui
