#pragma once
// Text put into a line edit as the user puts it there, so that the box's
// validator and key rules judge it (QLineEdit::setText skips both).
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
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

}  // namespace tarn::test
