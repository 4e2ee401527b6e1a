#pragma once
// Small pieces the module pages whose controls are made in code share:
// controls carrying the object names the pages are known by, showing a value
// without waking the control's change handler, a list's selected row, and a
// block record as the bytes the block lists keep.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QHeaderView>
#include <QTreeWidget>
#include <string>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/base/app_context.h"

namespace tarn::ui {

inline QCheckBox* NamedCheck(QWidget* parent, const char* name, const char* text) {
  auto* c = new QCheckBox(QString::fromUtf8(text), parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}
inline QLabel* NamedLabel(QWidget* parent, const char* name, const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text), parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}
inline QLineEdit* NamedEdit(QWidget* parent, const char* name, int maxWidth) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setMaximumWidth(maxWidth);
  return e;
}

// Shows a value the record holds; the change handler stays quiet, since
// nothing was edited.
inline void ShowQuietly(QLineEdit* box, const QString& text) {
  const QSignalBlocker quiet(box);
  box->setText(text);
}
// A list filled with these texts (UTF-8), without signals.
template <typename Texts>
void FillQuietly(QComboBox* box, const Texts& items) {
  const QSignalBlocker quiet(box);
  box->clear();
  for (const char* t : items) box->addItem(QString::fromUtf8(t));
}
// A list showing a stored index it does not have shows no entry.
inline void ShowIndexQuietly(QComboBox* box, unsigned v) {
  const QSignalBlocker quiet(box);
  box->setCurrentIndex(static_cast<int>(v) < box->count() ? static_cast<int>(v) : -1);
}
inline void ShowQuietly(QCheckBox* box, bool on) {
  const QSignalBlocker quiet(box);
  box->setChecked(on);
}

// Runs f when the window's action of that name is triggered (no action of
// that name: nothing).
inline void OnAction(QObject* owner, const std::function<QAction*(const QString&)>& action, const char* name,
                     std::function<void()> f) {
  if (QAction* a = action ? action(QString::fromLatin1(name)) : nullptr)
    QObject::connect(a, &QAction::triggered, owner, [f = std::move(f)] { f(); });
}

// The selected row of a flat list (-1: none).
// A one-row-at-a-time list with the given column heads, sized to its texts.
inline QTreeWidget* NewList(QWidget* parent, const char* name, const std::vector<std::string>& columns) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setAllColumnsShowFocus(true);
  QStringList heads;
  for (const std::string& c : columns) heads << Qs(c);
  list->setHeaderLabels(heads);
  list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  list->setMinimumHeight(120);
  return list;
}

inline int SelectedRow(const QTreeWidget* list) {
  const QTreeWidgetItem* it = list->currentItem();
  return it && it->isSelected() ? list->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(it)) : -1;
}

template <typename R>
R RecordFrom(const std::vector<uint8_t>& bytes) {
  R r;
  r.assign(bytes.data(), bytes.size());
  return r;
}
template <typename R>
std::vector<uint8_t> RecordBytes(const R& r) {
  return std::vector<uint8_t>(r.bytes.begin(), r.bytes.end());
}

}  // namespace tarn::ui
