#pragma once
// The UART0, UART1 and UART2 pages: one serial channel each (t_uart_set in
// UART), UART0 with its separate receive settings and answer timeout.
#include <QWidget>

#include "core/config/device_config.h"

namespace Ui {
class TUart0Page;
class TUart1Page;
class TUart2Page;
}
class QComboBox;

namespace tarn::ui {

class TUart0Page : public QWidget {
  Q_OBJECT
 public:
  explicit TUart0Page(QWidget* parent = nullptr);
  ~TUart0Page() override;
  void load(const TFullDeviceConfig& full);
  void store(TDeviceConfig& cfg) const;
  Ui::TUart0Page* controls() const { return ui; }

  // What the page enables and shows for connection type T (see
  // TGeneralPage::connectionType).
  void updateStates(int T);

  // cbExtBaudRate1Click: the "Transmitter"/"Receiver" tabs show only while
  // the meters answer with other port settings; the "Transmitter" page stays.
  void cbExtBaudRate1Click();

 private:
  Ui::TUart0Page* ui;
};

class TUart1Page : public QWidget {
  Q_OBJECT
 public:
  explicit TUart1Page(QWidget* parent = nullptr);
  ~TUart1Page() override;
  void load(const TFullDeviceConfig& full);
  void store(TDeviceConfig& cfg) const;
  Ui::TUart1Page* controls() const { return ui; }

  void updateStates(int T);

 private:
  Ui::TUart1Page* ui;
};

class TUart2Page : public QWidget {
  Q_OBJECT
 public:
  explicit TUart2Page(QWidget* parent = nullptr);
  ~TUart2Page() override;
  void load(const TFullDeviceConfig& full);
  void store(TDeviceConfig& cfg) const;
  Ui::TUart2Page* controls() const { return ui; }

  void updateStates(int T);
  QComboBox* modeList() const;

 private:
  Ui::TUart2Page* ui;
};

}  // namespace tarn::ui
