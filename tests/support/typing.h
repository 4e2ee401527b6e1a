#pragma once
// Text put into a line edit as the user puts it there, so that the box's
// validator and key rules judge it (QLineEdit::setText skips both).
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>

namespace tarn::test {

// Typed key by key over what the box held.
inline void TypeInto(QLineEdit* box, const QString& text) {
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
}

// Pasted over what the box held: a validator judges the whole text, key
// rules do not see it (the value is judged when the page is taken back).
inline void PasteInto(QLineEdit* box, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  box->selectAll();
  box->paste();
}

// A grid cell edited as the user edits it: the cell's editor opens, the text
// is typed into it (its validator judges every key) and Return commits it.
// False when no line editor opened or the cell did not take the text.
inline bool TypeIntoCell(QTableWidget* grid, int row, int column, const QString& text) {
  grid->setCurrentCell(row, column);
  grid->editItem(grid->item(row, column));
  // The open editor; one closed before it is hidden until it is deleted.
  QLineEdit* editor = nullptr;
  for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>())
    if (!e->isHidden()) editor = e;
  if (!editor) return false;
  TypeInto(editor, text);
  const QString typed = editor->text();
  QTest::keyClick(editor, Qt::Key_Return);
  // The delegate commits what Return confirmed from the event loop.
  QCoreApplication::processEvents();
  return grid->item(row, column)->text() == typed;
}

}  // namespace tarn::test
