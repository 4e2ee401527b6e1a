#pragma once
// The progress window of firmware transfers (TfmBarWindow1): a small tool
// window that stays on top, centred on the screen. Its caption names what
// runs ("Upload firmware to flash ...", "Deleting flash ..."); below it the
// file, the bar, the percentage ("%6.2f%%") and the time left, and Cancel.
#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class TfmBarWindow1;
}

namespace tarn::ui {

class TfmBarWindow1 : public QDialog {
  Q_OBJECT
 public:
  explicit TfmBarWindow1(QWidget* parent = nullptr);
  ~TfmBarWindow1() override;

  // With a bar: the file name at the top, the bar at done of total and its
  // percentage. Without (total 0): the file name alone, in the middle.
  void showProgress(const QString& caption, const QString& fileName, qint64 done, qint64 total,
                    const QString& timeLeft = {});

  QString caption() const { return windowTitle(); }
  QString percentText() const;
  QString timeLeftText() const;
  QString fileNameText() const;
  bool barShown() const;
  int barValue() const;
  int barMaximum() const;

  // "  42.17%"
  static QString PercentText(qint64 done, qint64 total);

 signals:
  // The user cancelled (button or closing the window).
  void cancelled();

 protected:
  void reject() override;

 private:
  std::unique_ptr<Ui::TfmBarWindow1> ui_;
};

}  // namespace tarn::ui
