// The device directory on its own, with no window made: the file, the
// directory order, look-up by address and discovery answers.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "core/fleet/device_list.h"
#include "core/link/discovery.h"
#include "support/wait.h"
#include "ui/fleet/device_directory.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

std::vector<std::string> Names(const std::vector<DirectoryEntry*>& entries) {
  std::vector<std::string> out;
  for (const DirectoryEntry* e : entries) out.push_back(e->ADeviceName.toStdString());
  return out;
}

class DeviceDirectoryTest : public ::testing::Test {
 protected:
  void load(const std::vector<DeviceListEntry>& rows) {
    ASSERT_TRUE(SaveDeviceList(path, rows));
    dir.load(path);
  }
  QTemporaryDir tmp;
  const std::string path = tmp.filePath(QStringLiteral("DeviceList.ini")).toStdString();
  DeviceDirectory dir;
};

}  // namespace

TEST_F(DeviceDirectoryTest, KeepsTheFileInDirectoryOrderAndFindsTheFirstEntryAtAnAddress) {
  load({{"Zeta", "", "", "", "10.0.0.9", 4001, ""},
        {"Pump 10", "", "", "", "10.0.0.1", 10, ""},
        {"Alpha", "Kaunas", "Centras", "", "10.0.0.9", 4001, "v1"},
        {"Pump 2", "", "", "", "10.0.0.2", 2, ""}});
  ASSERT_EQ(dir.size(), 4u);
  EXPECT_FALSE(dir.changed);
  // Places and labels by their text, digits by value: the Kaunas place comes
  // before the devices at the top, "Pump 2" before "Pump 10".
  EXPECT_EQ(Names(dir.ordered()), (std::vector<std::string>{"Alpha", "Pump 2", "Pump 10", "Zeta"}));
  EXPECT_EQ(dir.find(QStringLiteral("10.0.0.9"), 4001)->ADeviceName, QStringLiteral("Alpha"));
  EXPECT_EQ(dir.find(QStringLiteral("10.0.0.9"), 4002), nullptr);
  for (const auto& e : dir.entries()) EXPECT_EQ(e->link, nullptr);  // no link until a device is used

  // A re-addressed entry is found at its new address only; the file keeps
  // the order and the places, but not a device shown for this run only.
  DirectoryEntry* pump = dir.find(QStringLiteral("10.0.0.1"), 10);
  dir.setNameAndAddress(pump, QStringLiteral("Pump 10"), QStringLiteral("10.0.0.3"), 11);
  EXPECT_EQ(dir.find(QStringLiteral("10.0.0.1"), 10), nullptr);
  EXPECT_EQ(dir.find(QStringLiteral("10.0.0.3"), 11), pump);
  dir.add(QStringList(), QString(), QString(), 37770, QStringLiteral("127.0.0.2"), QStringLiteral("Demo"))->transient = true;
  EXPECT_TRUE(dir.changed);
  ASSERT_TRUE(dir.save(path));
  EXPECT_FALSE(dir.changed);
  std::vector<DeviceListEntry> saved;
  LoadDeviceList(path, saved);
  ASSERT_EQ(saved.size(), 4u);
  EXPECT_EQ(saved[0].name, "Alpha");
  EXPECT_EQ(saved[0].region + "/" + saved[0].city, "Kaunas/Centras");
  EXPECT_EQ(saved[2].ip + ":" + std::to_string(saved[2].port), "10.0.0.3:11");
}

TEST_F(DeviceDirectoryTest, DiscoveryAnswersMarkKnownDevicesAddUnknownOnesAndTheMarksRunOut) {
  load({{"Boiler", "Kaunas", "", "", "10.0.0.5", 4001, ""}});
  QSignalSpy answered(&dir, &DeviceDirectory::answered);
  QSignalSpy added(&dir, &DeviceDirectory::added);
  QSignalSpy expired(&dir, &DeviceDirectory::markExpired);
  t_hello_struct hello;
  hello.set(t_hello_struct::HostName, std::string("BREL-7"));

  dir.takeAnswer(QStringLiteral("10.0.0.5"), 4001, hello, path);
  ASSERT_EQ(answered.count(), 1);
  EXPECT_EQ(added.count(), 0);
  DirectoryEntry* boiler = dir.find(QStringLiteral("10.0.0.5"), 4001);
  EXPECT_EQ(boiler->DeviceAsk, kDeviceAskFresh);
  EXPECT_TRUE(dir.askTimer().isActive());

  // An unknown device is filed at the top under its host name, and the file
  // has it at once.
  dir.takeAnswer(QStringLiteral("10.0.0.77"), 37770, hello, path);
  ASSERT_EQ(added.count(), 1);
  std::vector<DeviceListEntry> saved;
  LoadDeviceList(path, saved);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0].name, "BREL-7");  // "BREL-7 [...]" sorts before the Kaunas place
  EXPECT_EQ(saved[0].ip + ":" + std::to_string(saved[0].port), "10.0.0.77:37770");
  EXPECT_EQ(saved[0].region, "");

  dir.askTimer().setInterval(1);
  ASSERT_WAIT(expired.count() == 1);
  EXPECT_EQ(boiler->DeviceAsk, 0);
  EXPECT_FALSE(dir.askTimer().isActive());
}
