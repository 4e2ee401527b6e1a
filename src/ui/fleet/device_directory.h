#pragma once
// The device directory: the user's network devices, each filed under a place
// (region, city, street) with its address, name, version, discovery mark
// and, once the device is used, its TCP link. It is kept in DeviceList.ini.
//
// No widget: whatever needs the directory (the directory window, and in
// time the update list and the log window) reads the same object. A window
// that shows it follows the signals; places nobody has filed a device under
// are the window's own (the file does not keep them either).
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QHash>
#include <QPair>
#include <memory>
#include <string>
#include <vector>

#include "core/link/frame.h"
#include "core/link/hello.h"

namespace tarn::net {
class TEthernet;
}

namespace tarn::ui {

class EthernetSession;

// Case-insensitive in the user's locale, runs of digits by their value:
// 127.0.0.9 stands before 127.0.0.10, "Pump 2" before "Pump 10". The order
// of places and devices among their siblings.
int NaturalCompare(const QString& a, const QString& b);

class DirectoryEntry {
 public:
  // Closes and deletes the link, if one was made.
  ~DirectoryEntry();

  // The label the directory shows: name, address and version.
  QString nodeText() const;

  QString ADeviceName;
  QString ARegion;
  QString host;
  quint16 port = 0;
  QString DVersion;  // the version text last read from the device
  // Discovery mark: kDeviceAskFresh after an answer, counted down every 2 s
  // by the directory; the address the device reported.
  int32_t DeviceAsk = 0;
  t_hello_struct hello;
  // Where it is filed: region, city, street (empty: at the top).
  QStringList place;

  net::TEthernet* link = nullptr;  // null until the device is used
  // The window's binding of the link (made and deleted by the window).
  EthernetSession* session = nullptr;
  // A device for this run only (the demo device): never written to the file.
  bool transient = false;
};

class DeviceDirectory : public QObject {
  Q_OBJECT
 public:
  // wait: the wait state the links made here share.
  explicit DeviceDirectory(QObject* parent = nullptr);
  ~DeviceDirectory() override;

  // Reads the file (every entry replaced; reset() follows). A missing file
  // is an empty directory.
  void load(const std::string& path);
  // Writes the file whole, in directory order, without the transient
  // entries; false (the old file kept) when it could not be written.
  bool save(const std::string& path);
  // Something the file keeps changed since it was loaded or saved.
  bool changed = false;

  // In the order they were added.
  const std::vector<std::unique_ptr<DirectoryEntry>>& entries() const { return entries_; }
  // Directory order: places and devices among their siblings by
  // NaturalCompare of their text, a place's devices right after it.
  std::vector<DirectoryEntry*> ordered() const;
  std::size_t size() const { return entries_.size(); }

  DirectoryEntry* add(const QStringList& place, const QString& region, const QString& version, int port,
                      const QString& host, const QString& name);
  // Deletes the entry (removing() first).
  void remove(DirectoryEntry* entry);
  void clear();
  // Files the entry under another place.
  void setPlace(DirectoryEntry* entry, const QStringList& place);
  // A new name or address; the link follows.
  void setNameAndAddress(DirectoryEntry* entry, const QString& name, const QString& host, quint16 port);
  // The device reported its name and version (a configuration read).
  void takeFromDevice(DirectoryEntry* entry, const QString& name, const QString& version);

  // The first entry (directory order) at this address; null when none.
  DirectoryEntry* find(const QString& host, quint16 port) const;

  // The entry's link, made the first time the device is used; linkMade()
  // tells of a new one.
  net::TEthernet* linkOf(DirectoryEntry* entry);
  // Reads the configuration of the first open device at host again.
  void restartLinkPoll(const QString& host);

  // A discovery answer from host:port. A known device is marked (and
  // answered() tells of it); an unknown one is added at the top under its
  // host name and the file saved to path.
  void takeAnswer(const QString& host, quint16 port, const t_hello_struct& answer, const std::string& path);
  // Every mark goes at once (discovery switched off).
  void clearMarks();
  // Counts every mark down (DeviceAsk), every 2 s while any is left.
  QTimer& askTimer() { return askTimer_; }

 signals:
  // Before every entry goes (a load, clear); reset() after a load.
  void aboutToReset();
  void reset();
  void added(tarn::ui::DirectoryEntry* entry);
  void removing(tarn::ui::DirectoryEntry* entry);
  // The label, the place or the mark changed.
  void entryChanged(tarn::ui::DirectoryEntry* entry);
  void linkMade(tarn::ui::DirectoryEntry* entry);
  void answered(tarn::ui::DirectoryEntry* entry);
  void markExpired(tarn::ui::DirectoryEntry* entry);
  void marksCleared();

 private:
  void countDownMarks();

  std::vector<std::unique_ptr<DirectoryEntry>> entries_;
  QTimer askTimer_;
  // Entries by address (host, port), made on the first lookup after an
  // entry was removed or re-addressed: every discovery answer asks.
  mutable QHash<QPair<QString, quint16>, QList<DirectoryEntry*>> addressIndex_;
  mutable bool addressIndexValid_ = false;
};

}  // namespace tarn::ui
