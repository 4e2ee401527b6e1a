/*
 * Checks BackupStore, which saves a device's backup bytes as files under backups/<device id>/,
 * each named by a UTC timestamp to the millisecond and by its kind, and lists them newest first.
 * Each save prunes that device's files of the same kind to the newest twenty, so pruning never
 * reaches another device or another kind. Meter lists are a kind of their own, saved only through
 * saveMeterList with a slot of 1 to 6 that goes into the file name. A failed save returns no path
 * and fills in a readable reason.
 */
#include "core/fleet/backup_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/shell/ini.h"
#include "support/temp_dir.h"

using namespace tarn;
using namespace std::chrono;

namespace {
// 2024-05-17 10:44:23.000 UTC
const BackupStore::Clock::time_point kT0{seconds(1715942663)};
}  // namespace

TEST(BackupStore, SavesUnderTheDeviceIdAndListsNewestFirst) {
  test::TempDir dir;
  BackupStore store(dir.path());
  const std::vector<uint8_t> cfg(1168, 0x11), mods(804, 0x22);
  const auto a = store.save(1300417, BackupKind::Config, cfg, kT0);
  const auto b = store.save(1300417, BackupKind::Modules, mods, kT0 + milliseconds(1500));
  // Same time as a: the name gains _2 instead of overwriting a.
  const auto c = store.save(1300417, BackupKind::Config, cfg, kT0);  // the same millisecond as a
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, dir.path() + "/backups/1300417/20240517T104423.000Z-config.devconf");
  // kT0 + 1.5 s: the seconds go up by one and the milliseconds read .500.
  EXPECT_EQ(*b, dir.path() + "/backups/1300417/20240517T104424.500Z-modules.bin");
  EXPECT_EQ(*c, dir.path() + "/backups/1300417/20240517T104423.000Z_2-config.devconf");
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(*a, bytes));
  EXPECT_EQ(bytes, std::string(1168, '\x11'));

  const auto list = store.list(1300417);
  ASSERT_EQ(list.size(), 3u);
  // Newest first; of the two with equal times, c, saved later, comes before a.
  EXPECT_EQ(list[0].path, *b);
  EXPECT_EQ(list[1].path, *c);
  EXPECT_EQ(list[2].path, *a);
  EXPECT_EQ(list[0].kind, BackupKind::Modules);
  EXPECT_EQ(list[0].size, 804u);
  EXPECT_EQ(list[2].time, "2024-05-17 10:44:23.000 UTC");
  // A device with no backups lists nothing.
  EXPECT_TRUE(store.list(5).empty());
  EXPECT_EQ(store.devices(), std::vector<int32_t>{1300417});
}

TEST(BackupStore, KeepsTheNewestTwentyOfEachKind) {
  test::TempDir dir;
  BackupStore store(dir.path());
  // 23 configurations one second apart; pruning keeps kT0 + 3 s to kT0 + 22 s and deletes the
  // first three.
  for (int i = 0; i < 23; ++i) ASSERT_TRUE(store.save(7, BackupKind::Config, {uint8_t(i)}, kT0 + seconds(i)));
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(store.save(7, BackupKind::Modules, {uint8_t(i)}, kT0 + seconds(i)));
  ASSERT_TRUE(store.save(8, BackupKind::Config, {1}, kT0));
  const auto list = store.list(7);
  std::size_t configs = 0, modules = 0;
  for (const auto& e : list) (e.kind == BackupKind::Config ? configs : modules)++;
  EXPECT_EQ(configs, 20u);
  EXPECT_EQ(modules, 2u);
  // The three oldest configurations went.
  EXPECT_EQ(list.front().fileName, "20240517T104445.000Z-config.devconf");
  EXPECT_FALSE(std::filesystem::exists(store.folder(7) + "/20240517T104425.000Z-config.devconf"));
  EXPECT_TRUE(std::filesystem::exists(store.folder(7) + "/20240517T104426.000Z-config.devconf"));
  // Device 8's single backup is untouched by device 7's pruning.
  EXPECT_EQ(store.list(8).size(), 1u);
}

TEST(BackupStore, AFolderThatCannotBeMadeIsAReadableFailure) {
  test::TempDir dir;
  // A file named backups stands where the folder has to be made.
  std::ofstream(dir.file("backups")) << "a file where the folder should be";
  BackupStore store(dir.path());
  std::string why;
  EXPECT_FALSE(store.save(1, BackupKind::Config, {1, 2}, kT0, &why));
  EXPECT_NE(why.find("backup folder"), std::string::npos) << why;
}

TEST(BackupStore, MeterListBackupsNameTheirSlotAndAreKeptAsAKindOfTheirOwn) {
  test::TempDir dir;
  BackupStore store(dir.path());
  const std::vector<uint8_t> longList(2354, 0x5A);
  const auto first = store.saveMeterList(42, 3, longList, kT0);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, dir.path() + "/backups/42/20240517T104423.000Z-meterlist-slot3.bin");
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(*first, bytes));
  EXPECT_EQ(bytes, std::string(2354, '\x5A'));

  // 21 more meter lists over two slots, and configurations in between: the
  // newest 20 meter lists stay, whatever their slot, and no configuration goes.
  for (int i = 1; i <= 21; ++i)
    ASSERT_TRUE(store.saveMeterList(42, i % 2 ? 1 : 6, {uint8_t(i)}, kT0 + seconds(i)));
  // Configurations count only against their own kind. Of the 22 meter lists, the first (slot 3,
  // kT0) and i = 1 (slot 1, kT0 + 1 s) go; the newest is i = 21, odd, so slot 1.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.save(42, BackupKind::Config, {1}, kT0 + seconds(i)));
  const auto list = store.list(42);
  std::size_t meterLists = 0, configs = 0;
  for (const auto& e : list) {
    if (e.kind == BackupKind::MeterList) {
      ++meterLists;
      EXPECT_TRUE(e.slot == 1 || e.slot == 6) << e.fileName;
    } else {
      EXPECT_EQ(e.kind, BackupKind::Config) << e.fileName;
      EXPECT_EQ(e.slot, 0);
      ++configs;
    }
  }
  EXPECT_EQ(meterLists, 20u);
  EXPECT_EQ(configs, 3u);
  EXPECT_FALSE(std::filesystem::exists(*first));  // the oldest two went
  EXPECT_FALSE(std::filesystem::exists(store.folder(42) + "/20240517T104424.000Z-meterlist-slot1.bin"));
  EXPECT_TRUE(std::filesystem::exists(store.folder(42) + "/20240517T104425.000Z-meterlist-slot6.bin"));
  EXPECT_EQ(list.front().fileName, "20240517T104444.000Z-meterlist-slot1.bin");
  EXPECT_EQ(list.front().size, 1u);

  // Only slots 1 to 6 have meter lists; a meter list always names its slot.
  std::string why;
  for (int slot : {0, 7, -1}) {
    why.clear();
    EXPECT_FALSE(store.saveMeterList(42, slot, {1}, kT0, &why)) << slot;
    EXPECT_FALSE(why.empty()) << slot;
  }
  // save() refuses the meter-list kind, and no refused call added a file: 20 + 3 stays 23.
  EXPECT_FALSE(store.save(42, BackupKind::MeterList, {1}, kT0, &why));
  EXPECT_EQ(store.list(42).size(), 23u);
}
