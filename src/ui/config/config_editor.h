#pragma once
// The configuration editor: the device pages of the main window, the page
// choice of the options tree, showing a configuration on the pages
// (GetDeviceConfig), taking the pages back into a record (SetDeviceConfig),
// and the device configuration file.
//
// The main window owns one editor; the links call it through the main
// window. The modem script lists, the SMS page and the live values attach to
// configurationShown / takingBack.
#include <QObject>
#include <functional>
#include <optional>

#include "core/config/device_config.h"

class QLabel;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tarn::ui {

class DeviceContext;

class TGeneralPage;
class TUart0Page;
class TUart1Page;
class TUart2Page;
class TModemPage;
class TDiscretPage;
class TConnectionStatusPage;
class TExtBoardsPage;
class TModemScriptsEditor;
class TSmsPage;

class TConfigEditor : public QObject {
  Q_OBJECT
 public:
  struct Host {
    QTreeWidget* tree = nullptr;       // tvOptionsList1
    QTabWidget* pages = nullptr;       // pcDeviceSettings1
    QLabel* deviceTypeLabel = nullptr;  // lbDeviceType1
    // The device the window works on: the current configuration
    // (ppDeviceConfiguration) and the deferred messages.
    DeviceContext* context = nullptr;
  };

  TConfigEditor(QWidget* window, Host host);
  ~TConfigEditor() override;

  // The widget of settings page index (page-control order) that the editor
  // provides, with the page's object name; null for the module and extension
  // board pages.
  QWidget* pageWidget(int index) const;

  // Styles the tree and the page control and hides every page's tab; call
  // once the pages are in the page control.
  void preparePages();

  // Fills every page from full (see the editor rules for devices of other
  // types: only a message then).
  void GetDeviceConfig(const TFullDeviceConfig& full);
  // Empties every box, check box and list of the pages, so that no page
  // shows the values of a device that has gone.
  void clearPages();
  // Takes every page back into cfg; bytes no page edits stay as they are.
  void SetDeviceConfig(TDeviceConfig& cfg);
  void SetDeviceConfig(TFullDeviceConfig& full);

  // Whether the pages (with the lists and the SMS page, which store into the
  // record at once) differ from the configuration last shown, read from the
  // device or loaded from a file. False while nothing is shown.
  bool pagesEdited(const TFullDeviceConfig& current);
  // The pages as they stand become what was last read (after an upload).
  void acceptEdits(const TFullDeviceConfig& current);

  // Page choice for a node of the options tree.
  void tvOptionsList1Change(QTreeWidgetItem* node);

  // The user chose an entry of "Connection type".
  void cbConnectionType1Change(int index);

  // "Write settings to file " / "Read settings from file" on the current
  // configuration.
  void WriteToFileSettings(TFullDeviceConfig& current);
  // The file loaded into current; empty when none was.
  QString ReadFromFileSettings(TFullDeviceConfig& current);

  void setDecimalSeparator(char32_t sep);
  char32_t decimalSeparator() const { return sep_; }

  bool serviceMode() const;
  // "Connection type" on the General page (0 Ethernet, 1 GPRS, 2 both).
  int connectionType() const;

  // The settings pages' rules: what each page enables and shows for the
  // configuration on it, the link in use (USB edits the identity and modem
  // settings, as does service mode) and whether a module record is held
  // (the location group). Nothing while no configuration is held.
  void updateStates(bool usb, bool moduleRecord);
  void releaseServiceSwitch();

  TGeneralPage* general() const { return general_; }
  TUart0Page* uart0() const { return uart0_; }
  TUart1Page* uart1() const { return uart1_; }
  TUart2Page* uart2() const { return uart2_; }
  TModemPage* modem() const { return modem_; }
  TDiscretPage* discret() const { return discret_; }
  TConnectionStatusPage* connectionStatus() const { return status_; }
  TExtBoardsPage* extBoards() const { return ext_; }
  // Shows the "Extended boards" page (it has no node in the options tree).
  void showExtBoardsPage();
  TModemScriptsEditor* modemScripts() const { return scripts_; }
  TSmsPage* smsPage() const { return sms_; }

 signals:
  // After the pages are filled: the modem lists, SMS page and live values
  // show their parts of full.
  void configurationShown(const tarn::TFullDeviceConfig& full);
  // After the pages are taken back: the SMS key grid goes into cfg.
  void takingBack(tarn::TDeviceConfig& cfg);
  // A configuration file was loaded into the current record.
  void configurationLoaded();

 private:
  QTreeWidgetItem* nodeWithData(int data) const;

  // What taking back the pages gave right after they were filled; compared
  // with what taking back gives now.
  std::optional<TDeviceConfig> shownBaseline_;
  Host host_;
  char32_t sep_;
  TGeneralPage* general_;
  TUart0Page* uart0_;
  TUart1Page* uart1_;
  TUart2Page* uart2_;
  TModemPage* modem_;
  TDiscretPage* discret_;
  TConnectionStatusPage* status_;
  TExtBoardsPage* ext_;
  TModemScriptsEditor* scripts_ = nullptr;
  TSmsPage* sms_ = nullptr;
};

}  // namespace tarn::ui
