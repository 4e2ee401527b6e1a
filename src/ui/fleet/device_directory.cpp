/*
 * Keeps the directory's entries in the order they were added, as owned pointers, and hands them
 * out in directory order by sorting on place path and label. Edits to what the file keeps set
 * changed so save knows to write. Removals and address changes drop a host:port index that find
 * rebuilds lazily. Discovery answers mark known entries, and a 2 s timer counts those marks down,
 * signalling each expiry.
 */
#include "ui/fleet/device_directory.h"

#include <algorithm>

#include "core/fleet/device_list.h"
#include "core/link/discovery.h"
#include "net/link/ethernet.h"
#include "ui/base/app_context.h"

namespace tarn::ui {

// Walks both strings a run at a time, a run being a stretch of only digits or only non-digits, and
// returns at the first run that differs.
int NaturalCompare(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const bool da = a[i].isDigit(), db = b[j].isDigit();
    qsizetype ei = i, ej = j;
    while (ei < a.size() && a[ei].isDigit() == da) ++ei;
    while (ej < b.size() && b[ej].isDigit() == db) ++ej;
    int c = 0;
    if (da && db) {
      qsizetype zi = i, zj = j;  // leading zeros say nothing about the value
      while (zi + 1 < ei && a[zi] == QLatin1Char('0')) ++zi;
      while (zj + 1 < ej && b[zj] == QLatin1Char('0')) ++zj;
      const QStringView na = QStringView(a).mid(zi, ei - zi), nb = QStringView(b).mid(zj, ej - zj);
      // Digit runs without leading zeros compare by length first, then by text: "9" against "10"
      // gives -1 since 1 < 2 digits; equal lengths compare as the numbers do.
      c = na.size() != nb.size() ? (na.size() < nb.size() ? -1 : 1) : na.compare(nb);
    } else {
      c = QString::localeAwareCompare(a.mid(i, ei - i).toLower(), b.mid(j, ej - j).toLower());
    }
    if (c != 0) return c;
    i = ei;
    j = ej;
  }
  // One string ran out: the longer sorts after, so "Pump" against "Pump2" gives 0 - 1 = -1.
  return (i < a.size()) - (j < b.size());
}

DirectoryEntry::~DirectoryEntry() {
  if (net::TEthernet* l = link) {
    link = nullptr;
    // Closing the sockets below must not call back into a directory this
    // entry is leaving.
    l->socket().disconnect();
    l->LogSocket.disconnect();
    l->disconnect();
    delete l;
  }
}

QString DirectoryEntry::nodeText() const {
  return Qs(DeviceNodeText(Us(ADeviceName), Us(host), port, Us(DVersion)));
}

namespace {
// The texts an entry is sorted by: its places, then its label.
QStringList SortKey(const DirectoryEntry& e) { return QStringList(e.place) << e.nodeText(); }

bool KeyBefore(const QStringList& a, const QStringList& b) {
  // Only the positions both lists have are compared, so a list that matches the other's start is
  // not before it.
  for (qsizetype i = 0; i < a.size() && i < b.size(); ++i)
    if (const int c = NaturalCompare(a[i], b[i]); c != 0) return c < 0;
  return false;  // the same place and label: as they were added
}
}  // namespace

DeviceDirectory::DeviceDirectory(QObject* parent) : QObject(parent) {
  askTimer_.setInterval(2000);
  connect(&askTimer_, &QTimer::timeout, this, &DeviceDirectory::countDownMarks);
}

DeviceDirectory::~DeviceDirectory() = default;

void DeviceDirectory::clear() {
  emit aboutToReset();
  addressIndexValid_ = false;
  entries_.clear();  // the links close with their entries
}

// clear() emits aboutToReset before the rows replace the entries; changed is reset at the end
// since the entries now match the file.
void DeviceDirectory::load(const std::string& path) {
  clear();
  std::vector<DeviceListEntry> rows;
  LoadDeviceList(path, rows);
  entries_.reserve(rows.size());
  for (const DeviceListEntry& r : rows) {
    auto e = std::make_unique<DirectoryEntry>();
    // The place path: region, city under it, street under that; an empty
    // part ends the path.
    const QString region = Qs(r.region), city = Qs(r.city), street = Qs(r.street);
    if (!region.isEmpty()) {
      e->place << region;
      if (!city.isEmpty()) {
        e->place << city;
        if (!street.isEmpty()) e->place << street;
      }
    }
    e->ARegion = region;
    e->ADeviceName = Qs(r.name);
    e->host = Qs(r.ip);
    e->port = static_cast<quint16>(r.port);
    e->DVersion = Qs(r.version);
    e->hello.set(t_hello_struct::IPAddr, TaddrFromText(r.ip));
    entries_.push_back(std::move(e));
  }
  changed = false;
  emit reset();
}

std::vector<DirectoryEntry*> DeviceDirectory::ordered() const {
  std::vector<std::pair<QStringList, DirectoryEntry*>> keyed;
  keyed.reserve(entries_.size());
  for (const auto& e : entries_) keyed.emplace_back(SortKey(*e), e.get());
  // Keys are built once per entry, not on each comparison; stable_sort leaves equal keys in the
  // order they were added.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return KeyBefore(a.first, b.first); });
  std::vector<DirectoryEntry*> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(k.second);
  return out;
}

bool DeviceDirectory::save(const std::string& path) {
  // Cleared up front; the failure branch sets it again.
  changed = false;
  std::vector<DeviceListEntry> rows;
  for (DirectoryEntry* e : ordered()) {
    if (e->transient) continue;
    DeviceListEntry r;
    // Only the first three place parts are written, as region, city and street.
    if (e->place.size() > 0) r.region = Us(e->place[0]);
    if (e->place.size() > 1) r.city = Us(e->place[1]);
    if (e->place.size() > 2) r.street = Us(e->place[2]);
    r.name = Us(e->ADeviceName);
    r.ip = Us(e->host);
    r.port = e->port;
    r.version = Us(e->DVersion);
    rows.push_back(std::move(r));
  }
  // A complete new file replaces the old one: the directory on disk is never
  // half written or missing.
  if (SaveDeviceList(path, rows)) return true;
  changed = true;  // tried again at the next save or on closing
  return false;
}

DirectoryEntry* DeviceDirectory::add(const QStringList& place, const QString& region, const QString& version, int port,
                                     const QString& host, const QString& name) {
  auto e = std::make_unique<DirectoryEntry>();
  e->place = place;
  e->ARegion = region;
  e->ADeviceName = name;
  e->host = host;
  e->port = static_cast<quint16>(port);
  e->DVersion = version;
  e->hello.set(t_hello_struct::IPAddr, TaddrFromText(Us(host)));
  DirectoryEntry* raw = e.get();
  entries_.push_back(std::move(e));
  // An invalid index is left alone: find rebuilds it whole, this entry included.
  if (addressIndexValid_) addressIndex_[qMakePair(raw->host, raw->port)] << raw;
  changed = true;
  emit added(raw);
  return raw;
}

void DeviceDirectory::remove(DirectoryEntry* entry) {
  const auto it = std::find_if(entries_.begin(), entries_.end(), [entry](const auto& e) { return e.get() == entry; });
  if (it == entries_.end()) return;
  emit removing(entry);
  // The index is dropped rather than edited; find rebuilds it on its next call.
  addressIndexValid_ = false;
  entries_.erase(it);
  changed = true;
}

void DeviceDirectory::setPlace(DirectoryEntry* entry, const QStringList& place) {
  // value(0) gives an empty QString for an empty list, so a top-level entry has no region.
  const QString region = place.value(0);
  if (entry->place == place && entry->ARegion == region) return;
  entry->place = place;
  entry->ARegion = region;
  if (entry->link) entry->link->ARegion = region;
  changed = true;
}

void DeviceDirectory::setNameAndAddress(DirectoryEntry* entry, const QString& name, const QString& host, quint16 port) {
  entry->ADeviceName = name;
  entry->host = host;
  entry->port = port;
  addressIndexValid_ = false;
  if (net::TEthernet* l = entry->link) {
    l->ADeviceName = name;
    l->setAddress(host, port);
  }
  changed = true;
  emit entryChanged(entry);
}

void DeviceDirectory::takeFromDevice(DirectoryEntry* entry, const QString& name, const QString& version) {
  if (entry->ADeviceName == name && entry->DVersion == version) return;
  entry->ADeviceName = name;
  entry->DVersion = version;
  changed = true;
  emit entryChanged(entry);
}

DirectoryEntry* DeviceDirectory::find(const QString& host, quint16 port) const {
  // Rebuilt from every entry whenever it was marked invalid (at start, or by clear, remove or
  // setNameAndAddress); mutable lets this const lookup do that.
  if (!addressIndexValid_) {
    addressIndex_.clear();
    for (const auto& e : entries_) addressIndex_[qMakePair(e->host, e->port)] << e.get();
    addressIndexValid_ = true;
  }
  const auto it = addressIndex_.constFind(qMakePair(host, port));
  if (it == addressIndex_.constEnd() || it->isEmpty()) return nullptr;
  // Several entries at one address: the first in directory order.
  DirectoryEntry* first = it->front();
  // Several entries with one host and port: each is compared by SortKey, and the earliest in
  // directory order wins.
  for (qsizetype k = 1; k < it->size(); ++k)
    if (KeyBefore(SortKey(*it->at(k)), SortKey(*first))) first = it->at(k);
  return first;
}

net::TEthernet* DeviceDirectory::linkOf(DirectoryEntry* entry) {
  if (!entry) return nullptr;
  if (entry->link) return entry->link;
  // Made on first use from the entry's fields and owned by the entry, whose destructor deletes it.
  entry->link = new net::TEthernet(entry->ARegion, entry->port, entry->host, entry->ADeviceName);
  entry->link->DVersion = entry->DVersion;
  emit linkMade(entry);
  return entry->link;
}

void DeviceDirectory::restartLinkPoll(const QString& host) {
  // Walks in directory order and stops at the first active link on that host, whatever its port.
  for (DirectoryEntry* e : ordered())
    if (e->link && e->link->isActive() && e->link->host() == host) {
      e->link->RestartPoll();
      return;
    }
}

void DeviceDirectory::takeAnswer(const QString& host, quint16 port, const t_hello_struct& answer,
                                 const std::string& path) {
  if (DirectoryEntry* e = find(host, port)) {
    e->hello = answer;
    e->DeviceAsk = kDeviceAskFresh;
    // Started only when idle, so a stream of answers does not keep pushing the next 2 s tick back.
    if (!askTimer_.isActive()) askTimer_.start();
    emit answered(e);
    return;
  }
  // An unknown device: filed at the top level under its host name.
  add(QStringList(), QString(), QString(), port, host, Qs(HelloHostName(answer)));
  save(path);
}

void DeviceDirectory::clearMarks() {
  for (const auto& e : entries_) e->DeviceAsk = 0;
  askTimer_.stop();
  emit marksCleared();
}

void DeviceDirectory::countDownMarks() {
  bool left = false;
  std::vector<DirectoryEntry*> expired;
  for (const auto& e : entries_) {
    // A mark drops by one per tick: a mark of 3 expires after three ticks, about 6 s, and emits
    // markExpired once.
    if (e->DeviceAsk <= 0) continue;
    if (--e->DeviceAsk == 0)
      expired.push_back(e.get());
    else
      left = true;
  }
  if (!left) askTimer_.stop();
  // Signals go out after the walk over entries_, so a receiver that changes the directory cannot
  // disturb it.
  for (DirectoryEntry* e : expired) emit markExpired(e);
}

}  // namespace tarn::ui
