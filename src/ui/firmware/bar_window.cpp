/*
 * Shows a transfer's progress in a tool dialog that stays on top. Each showProgress call sets the
 * caption and file name, and shows the bar, percentage and time left only when a total is known.
 * The first call while hidden shows the window and centres it. Cancel goes through reject, which
 * hides the window and emits cancelled instead of ending the dialog with a result.
 */
#include "ui/firmware/bar_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstdio>

#include "ui_bar_window.h"

namespace tarn::ui {

TfmBarWindow1::TfmBarWindow1(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint), ui_(std::make_unique<Ui::TfmBarWindow1>()) {
  ui_->setupUi(this);
  setObjectName(QStringLiteral("fmBarWindow1"));
  connect(ui_->btCancel1, &QPushButton::clicked, this, &TfmBarWindow1::reject);
}

TfmBarWindow1::~TfmBarWindow1() = default;

QString TfmBarWindow1::PercentText(qint64 done, qint64 total) {
  char buf[32];
  // Width 6 with two decimals: 4217 of 10000 gives " 42.17%", and a total of 0 gives "  0.00%".
  std::snprintf(buf, sizeof buf, "%6.2f%%", total > 0 ? 100.0 * double(done) / double(total) : 0.0);
  return QString::fromLatin1(buf);
}

void TfmBarWindow1::showProgress(const QString& caption, const QString& fileName, qint64 done, qint64 total,
                                 const QString& timeLeft) {
  setWindowTitle(caption);
  ui_->lbFileName1->setText(fileName);
  const bool bar = total > 0;
  ui_->lbFileName1->setAlignment(bar ? (Qt::AlignHCenter | Qt::AlignTop) : Qt::AlignCenter);
  ui_->ProgressBar1->setVisible(bar);
  ui_->lbPercent1->setVisible(bar);
  ui_->lbTimeLeft1->setVisible(bar);
  if (bar) {
    // The bar counts in bytes; images fit an int (8 MiB at most).
    ui_->ProgressBar1->setMaximum(int(total));
    // done is clamped to total so the bar never passes its maximum.
    ui_->ProgressBar1->setValue(int(std::min(done, total)));
    ui_->lbPercent1->setText(PercentText(done, total));
    ui_->lbTimeLeft1->setText(timeLeft);
  }
  if (!isVisible()) {
    show();
    // Centred on the screen the window is on, or on the primary one when it has none.
    if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen())
      move(s->availableGeometry().center() - rect().center());
  }
}

QString TfmBarWindow1::percentText() const { return ui_->lbPercent1->text(); }
QString TfmBarWindow1::timeLeftText() const { return ui_->lbTimeLeft1->text(); }
QString TfmBarWindow1::fileNameText() const { return ui_->lbFileName1->text(); }
// isHidden, not isVisible, so this reports the bar's own state even while the window is hidden.
bool TfmBarWindow1::barShown() const { return !ui_->ProgressBar1->isHidden(); }
int TfmBarWindow1::barValue() const { return ui_->ProgressBar1->value(); }
int TfmBarWindow1::barMaximum() const { return ui_->ProgressBar1->maximum(); }

void TfmBarWindow1::reject() {
  hide();
  emit cancelled();
}

}  // namespace tarn::ui
