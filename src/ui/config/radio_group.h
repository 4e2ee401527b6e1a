#pragma once
// A titled group of radio buttons addressed by item index, the way the port
// settings are stored: one button per entry of a value list, index -1 when no
// button is chosen (a stored index the list does not have).
#include <QButtonGroup>
#include <QGroupBox>

#include "core/common/value_list.h"

namespace tarn::ui {

class TRadioGroup : public QGroupBox {
  Q_OBJECT
 public:
  explicit TRadioGroup(QWidget* parent = nullptr);

  // Replaces the buttons with one per list entry, in list order.
  void setItems(const ValueList& items);
  int count() const;
  int itemIndex() const;  // -1 when none is chosen
  void setItemIndex(int index);  // an index out of range chooses none
  QString itemText(int index) const;

 signals:
  void itemIndexChanged(int index);

 private:
  QButtonGroup group_;
};

}  // namespace tarn::ui
