/*
 * Builds a group box whose radio buttons sit in one exclusive button group, each button's id being
 * its position in the list, so itemIndex and setItemIndex read and write the choice by id. Until
 * setItems runs there are no buttons, so count is 0 and any index chooses none.
 */
#include "ui/config/radio_group.h"

#include <QAbstractButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarn::ui {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(6, 4, 6, 4);
  l->setSpacing(1);
  // idToggled fires for the button turning off and for the one turning on, so only the second
  // emits, once per change of choice.
  connect(&group_, &QButtonGroup::idToggled, this, [this](int id, bool on) {
    if (on) emit itemIndexChanged(id);
  });
}

void TRadioGroup::setItems(const ValueList& items) {
  for (QAbstractButton* b : group_.buttons()) {
    group_.removeButton(b);
    delete b;
  }
  int i = 0;
  for (const char* text : items) {
    auto* b = new QRadioButton(QString::fromUtf8(text), this);
    // Each button is named after the group plus its index, so a group named rgX gets rgX_0, rgX_1
    // and so on.
    b->setObjectName(objectName() + QStringLiteral("_%1").arg(i));
    group_.addButton(b, i++);
    layout()->addWidget(b);
  }
}

int TRadioGroup::count() const { return static_cast<int>(group_.buttons().size()); }

int TRadioGroup::itemIndex() const { return group_.checkedId(); }

void TRadioGroup::setItemIndex(int index) {
  if (QAbstractButton* b = group_.button(index)) {
    b->setChecked(true);
    return;
  }
  // No entry for the index: no button stays chosen.
  group_.setExclusive(false);
  for (QAbstractButton* b : group_.buttons()) b->setChecked(false);
  group_.setExclusive(true);
}

QString TRadioGroup::itemText(int index) const {
  QAbstractButton* b = group_.button(index);
  return b ? b->text() : QString();
}

}  // namespace tarn::ui
