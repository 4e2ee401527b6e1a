#pragma once
// The Ethernet device directory window: shows the device directory
// (DeviceDirectory: devices, places, links, DeviceList.ini, discovery marks)
// as a tree of places, runs the discovery server whose answers the directory
// takes, and edits the directory through its actions; "Configure"
// re-addresses a device found outside the local networks.
#include <QFont>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "core/link/hello.h"
#include "net/fleet/geocode.h"
#include "net/link/discovery.h"
#include "ui/fleet/device_directory.h"
#include "ui/fleet/device_tree.h"
#include "ui/base/shell_window.h"

namespace Ui {
class TfmEthernetDeviceList1;
}
class QAction;
class QMenu;

namespace tarn::ui {

class ShellWindow;
class EthernetSession;

class TfmEthernetDeviceList1 : public QWidget {
  Q_OBJECT
 public:
  // Created hidden with the main window; loads the directory at once and
  // takes over the main window's discovery, broadcast port and directory
  // actions.
  // makeSession: the window session of a device's link, made when the
  // device is used (the shell knows the session type).
  using SessionFactory = std::function<EthernetSession*(net::TEthernet* link)>;
  TfmEthernetDeviceList1(ShellWindow* main, SessionFactory makeSession);
  ~TfmEthernetDeviceList1() override;

  // --- The directory --------------------------------------------------------
  // Adds a device node under parent (a place, or the top level when null).
  DirectoryItem* AddNewTreeItem(QTreeWidgetItem* parent, const QString& Region, const QString& Version, int Port,
                                const QString& IP, const QString& Name);
  // Reads DeviceList.ini (the tree is cleared first).
  void LoadDevices();
  // Writes DeviceList.ini whole; false when the file could not be written
  // (the old file then stays as it was).
  bool SaveChanges();
  // The directory shown (what the window's actions change).
  DeviceDirectory& directory() { return directory_; }

  // A device for this run only (the demo device): in the tree like the
  // others, never written to the file.
  DirectoryItem* addSessionDevice(const QString& name, const QString& host, quint16 port);
  // Demo mode: the demo device ("Demo device") in the directory for this
  // run, connected at once; discovery aims at the demo's broadcast address
  // and port for this run only (the settings keep the user's values).
  DirectoryItem* showDemoDevice(const QString& host, quint16 port, const QHostAddress& broadcastAddress,
                                quint16 broadcastPort);

  // The device's link, made the first time the device is used (connected,
  // logged, connected to by address); an entry never used holds none.
  net::TEthernet* linkOf(DirectoryItem* device);

  // Reads the configuration of the first open device at host again 300 ms
  // from now (the array reader asks for it after its own work).
  void RestartLinkPoll(const QString& host);
  // Makes the device node whose session holds the main window's actions the
  // selected row.
  void selectDeviceOf(const QObject* session);
  // The set of local addresses changed: discovery rebinds to every address.
  void onLocalAddressesChanged(const QStringList& lines, const QString& primary);

  TDeviceTree* tree() const;
  QList<DirectoryItem*> devices() const;  // in tree order
  DirectoryItem* deviceAt(const QString& host, quint16 port) const;
  DirectoryItem* selectedNode() const;
  QAction* action(const QString& name) const;

  // True when a local address shares the first three octets.
  bool Local_IP_Addr(const Taddr& address) const;
  // The window's local address list, as shown.
  QStringList localAddressLines() const;

  // --- Discovery ------------------------------------------------------------
  net::TUdpDiscovery& discovery() { return discovery_; }
  // Switches discovery on or off; off clears every presence mark at once.
  void setDiscovery(bool on);
  void onDiscoveryAnswer(const QHostAddress& sender, quint16 senderPort, const t_hello_struct& answer);
  // Counts every discovery mark down (DeviceAsk), every 2 s while any is left.
  QTimer& askTimer();

 signals:
  // A device's discovery mark ran out.
  void markExpired(tarn::ui::DirectoryItem* device);

 public:

  // Repaints every node (colours, fonts, images) and re-evaluates the
  // actions.
  void RepaintTree();
  void UpdateActions();

  // Opens a map page (the system's browser; tests look instead).
  std::function<void(const QUrl&)> openPage;
  net::GeocodeLookup& geocoder() { return geocoder_; }

  int MINWidth = 0;
  int MINHeight = 0;

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void createActions();

  // Actions.
  void addDevice();
  void editDevice();
  void deleteSelected();
  void toggleConnected();
  void toggleLog();
  void configureDevice();
  void locateDevice();
  void addNewPlace();
  void changeBroadcastPort();
  void onItemClicked(QTreeWidgetItem* item);
  void onItemChanged(QTreeWidgetItem* item);
  void onDevicesDropped(DirectoryItem* place);
  // Repaints one device node and re-evaluates the actions.
  void repaintDevice(DirectoryItem* device);
  // Follows the directory's signals (the tree follows them too).
  void watchDirectory();
  // A new link's session and the link's events on its node.
  void bindLink(DirectoryEntry* entry);

  // Tree helpers.
  QString regionOf(const QTreeWidgetItem* item) const;
  QStringList topLevelPlaces() const;
  void fitHeight();
  int nodeCount() const;
  void sortTree();

  ShellWindow* main_;
  SessionFactory makeSession_;
  Ui::TfmEthernetDeviceList1* ui;
  DeviceDirectory directory_;
  net::TUdpDiscovery discovery_;
  net::GeocodeLookup geocoder_;
  QString mapService_;     // base address of the lookup running now
  QString locationQuery_;  // and its query
  QMenu* placeMenu_ = nullptr;
  QHash<QString, QAction*> actions_;
};

}  // namespace tarn::ui
