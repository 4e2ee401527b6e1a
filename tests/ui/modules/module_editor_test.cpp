// The modules page of the main window: the panel, the tree, the page
// control, type changes, the common settings, module files and a module
// configuration opened without a device.
#include "ui/modules/module_editor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <random>

#include "core/modules/module_types.h"
#include "core/shell/ini.h"
#include "sim/model/device_model.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "support/wait.h"
#include "ui/shell/main_form.h"
#include "ui_all_modules_page.h"
#include "ui_module_mbus_page.h"
#include "ui_module_modbus_page.h"

using namespace tarn;
using namespace tarn::ui;

namespace {
using M = TFullModuleConfig;

// Random bytes from the seed give every byte a repeatable value, so Differ shows any byte a page
// or store changes. Every slot is then set empty, so only the slots a test fills are in use.
M Filled(uint32_t seed) {
  std::mt19937 rng(seed);
  M cfg;
  for (auto& b : cfg.bytes) b = uint8_t(rng());
  for (std::size_t k = 0; k < M::kSlots; ++k) cfg.setType(k, mtEmpty);
  return cfg;
}

// Indices of the bytes that differ, in increasing order.
std::vector<std::size_t> Differ(const M& a, const M& b) {
  std::vector<std::size_t> d;
  for (std::size_t i = 0; i < M::Size; ++i)
    if (a.bytes[i] != b.bytes[i]) d.push_back(i);
  return d;
}

// What the user does with a list: picks an entry.
void Choose(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, which Qt emits only for the user's picks. The page
  // acts on activated, so it is emitted here.
  emit box->activated(index);
}
// Typed as the user types, key by key: the box's key rules judge each key.
void Type(QLineEdit* box, const QString& text) { test::TypeInto(box, text); }
// Pasted: key rules do not see it; the page judges it when taken back.
void Paste(QLineEdit* box, const QString& text) { test::PasteInto(box, text); }

// Each test gets a shown main form and its modules page controls. The fixture also builds a device
// configuration (type 1, version 250, ID 77) that the context sees only when show is called with
// withDevice.
class ModuleEditorTest : public test::AppFixture {
 protected:
  void SetUp() override {
    test::AppFixture::SetUp();
    main = std::make_unique<TfmMainForm>();
    main->show();
    u = main->moduleEditor()->allModules()->controls();
    TDeviceConfig c;
    c.set(TDeviceConfig::DeviceType, 1);
    c.set(TDeviceConfig::Version, 250);
    c.set(TDeviceConfig::ID, 77);
    device.set(TFullDeviceConfig::Config, c);
  }
  void TearDown() override {
    main.reset();
    test::AppFixture::TearDown();
  }
  // A module configuration as it arrives from a device; withDevice: a
  // device configuration read from the device is held too.
  void show(const M& cfg, bool withDevice = true) {
    // Whether a device record is held decides how some bytes are read, so it is set before the
    // pages are filled.
    main->context().setDeviceRecord(withDevice ? &device : nullptr);
    main->context().ModuleConfig() = cfg;
    // The context works on its own copy of the configuration; record returns that copy, and it is
    // what edits change.
    main->context().setModuleRecord(&main->context().ModuleConfig());
    // Fills the pages from the record just set.
    main->GetModuleConfig(main->context().ModuleConfig());
  }
  M& record() { return main->context().ModuleConfig(); }
  TModuleEditor* editor() { return main->moduleEditor(); }
  // Top-level item k stands for slot k.
  QTreeWidgetItem* node(int k) { return u->tvModuleListTree1->topLevelItem(k); }
  QWidget* shownPage() { return u->pcModuleListPages1->currentWidget(); }
  template <typename T>
  T* control(const char* name) {
    T* w = main->findChild<T*>(QString::fromLatin1(name));
    // A missing control fails the test here but still returns null.
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString path(const char* name) { return QString::fromStdString(data.file(name)); }
  // As the user would: the update pass has enabled what applies now.
  void trigger(const char* action) {
    main->updateActionStates();
    QAction* a = main->action(QString::fromLatin1(action));
    ASSERT_TRUE(a->isEnabled()) << action;
    a->trigger();
  }

  TFullDeviceConfig device;
  std::unique_ptr<TfmMainForm> main;
  Ui::TAllModulesPage* u = nullptr;
};

}  // namespace

TEST_F(ModuleEditorTest, NothingHeldShowsSixEmptySlotsAndNoPanel) {
  // Six slots even with no configuration held.
  ASSERT_EQ(u->tvModuleListTree1->topLevelItemCount(), 6);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(node(k)->text(0), QStringLiteral("Empty"));
  EXPECT_FALSE(u->pnModulePanel1->isVisibleTo(editor()->page()));
  // 32 module types in the change list, indexed by type number.
  EXPECT_EQ(u->cbChangeModule1->count(), 32);
  EXPECT_EQ(u->cbChangeModule1->itemText(20), QStringLiteral("\"Andon\""));
  // No tab is visible while no slot shows a page.
  for (int i = 0; i < u->pcModuleListPages1->count(); ++i) EXPECT_FALSE(u->pcModuleListPages1->isTabVisible(i));
}

TEST_F(ModuleEditorTest, EachSlotTypeOpensItsPage) {
  // Types 32 and 255 lie past the 32-entry table and fall back to the empty page.
  const std::pair<unsigned, const char*> cases[] = {
      {0, "tbEmpty1"},       {1, "tbDevices1"},   {7, "tbDevices1"},      {9, "tbHEATSystem1"},
      {10, "TabSheet8"},     {11, "TabSheet9"},   {14, "tbDevices1"},     {15, "TabSheet10"},
      {16, "tbEmpty1"},      {18, "tbElgamaDevices"}, {21, "tbElgamaESMB"}, {24, "tbABBiLLumination"},
      {31, "tbDevices1"},    {32, "tbEmpty1"},    {255, "tbEmpty1"},
  };
  for (const auto& [type, page] : cases) {
    SCOPED_TRACE(type);
    // A different seed for each type, so the bytes around it differ from case to case.
    M cfg = Filled(type);
    cfg.setType(1, static_cast<uint8_t>(type));
    show(cfg);
    editor()->selectSlot(1);
    EXPECT_EQ(shownPage()->objectName(), QString::fromLatin1(page));
    int tabs = 0;
    // Exactly one tab is visible at a time.
    for (int i = 0; i < u->pcModuleListPages1->count(); ++i) tabs += u->pcModuleListPages1->isTabVisible(i);
    EXPECT_EQ(tabs, 1);
    // A type outside the table selects no entry.
    EXPECT_EQ(u->cbChangeModule1->currentIndex(), type < 32 ? int(type) : -1);
    const QString name = type < 32 ? QString::fromUtf8(ModuleTypeTable[type].Name) : QStringLiteral("Unknown (%1)").arg(type);
    // The tree shows the one-based slot number and then the type's name, or "Unknown (n)" for a
    // type outside the table.
    EXPECT_EQ(node(1)->text(0), QStringLiteral("2-") + name);
    EXPECT_EQ(u->pcModuleListPages1->tabText(u->pcModuleListPages1->currentIndex()), name);
    // Bold for every type but 0, including the unknown ones.
    EXPECT_EQ(node(1)->font(0).bold(), type != 0);
    EXPECT_EQ(record(), cfg);  // showing changes nothing
  }
}

TEST_F(ModuleEditorTest, ChangingATypeAppliesItsTemplateAndAsksOnlyForASlotInUse) {
  M cfg = Filled(5);
  show(cfg);
  editor()->selectSlot(2);
  // An empty slot: no question.
  Choose(u->cbChangeModule1, mtMBusDevice);
  EXPECT_TRUE(prompt.questions.isEmpty());
  EXPECT_EQ(record().type(2), mtMBusDevice);
  // The whole block is replaced by the type's template.
  EXPECT_EQ(record().block(2), ModuleTemplates()[mtMBusDevice]);
  EXPECT_EQ(node(2)->text(0), QStringLiteral("3-MBus Device"));
  EXPECT_EQ(shownPage()->objectName(), QStringLiteral("tbDevices1"));
  auto* mb = static_cast<TModuleMBusPage*>(shownPage())->controls();
  // The page shows the template's values at once.
  EXPECT_EQ(mb->edModMBusAddress1->text(), QStringLiteral("254"));
  EXPECT_EQ(mb->cbModBaudrate1->currentText(), QStringLiteral("2400"));
  // Only slots in use are listed after "Transparent".
  EXPECT_EQ(u->cbDefModule1->count(), 2);  // "Transparent" and the new module

  // A slot in use: No puts the list back and changes nothing.
  const M before = record();
  prompt.answers = {false};
  Choose(u->cbChangeModule1, mtMODBUS);
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_EQ(prompt.questions[0], QStringLiteral("Really change module type?"));
  EXPECT_EQ(record(), before);
  // After No, the list shows the slot's type again.
  EXPECT_EQ(u->cbChangeModule1->currentIndex(), int(mtMBusDevice));
  prompt.answers = {true};
  Choose(u->cbChangeModule1, mtMODBUS);
  EXPECT_EQ(record().type(2), mtMODBUS);
  EXPECT_EQ(record().block(2), ModuleTemplates()[mtMODBUS]);
  EXPECT_EQ(shownPage()->objectName(), QStringLiteral("TabSheet9"));
  // The other slots are untouched.
  for (std::size_t i : Differ(before, record()))
    EXPECT_TRUE(i == M::ModuleType[2].off || (i >= M::blockOffset(2) && i < M::blockOffset(3))) << i;
}

TEST_F(ModuleEditorTest, StoringWhatWasShownChangesOnlyTheSpareEnableBitsTheSealAndAnUnlistedDefault) {
  // DefaultModule naming an empty slot, one above 6, and a module in use.
  for (const uint8_t def : {uint8_t(3), uint8_t(9), uint8_t(1)}) {
    for (const bool withDevice : {true, false}) {
      SCOPED_TRACE(testing::Message() << "default " << int(def) << (withDevice ? " with" : " without") << " device");
      M cfg = Filled(def + 40);
      cfg.setType(0, mtMBusDevice);
      cfg.setType(4, 40);
      cfg.set(M::DefaultModule, def);
      show(cfg, withDevice);
      // Showing a record does not count as an edit.
      EXPECT_FALSE(main->pagesEdited());
      M out = record();
      // Takes the pages back into out.
      ASSERT_TRUE(main->SetModuleConfig(out));
      // Only the low three bits survive: for example 0xAB becomes 0x03.
      EXPECT_EQ(out.get(M::TarnEnable), cfg.get(M::TarnEnable) & 0x07);
      EXPECT_TRUE(ModuleConfigSealed(out));
      // Byte 16 stores the entry shown: "Transparent" for a slot not listed.
      const bool listed = def == 1;
      // With a device, an unlisted value is stored as 0 ("Transparent"): 3 and 9 become 0 and 1
      // stays 1. Without a device, byte 16 keeps its value.
      const uint8_t stored = withDevice && !listed ? 0 : def;
      EXPECT_EQ(out.bytes[16], stored);
      // Apart from byte 16, only byte 0 and the bytes from the CRC on may change.
      for (std::size_t i : Differ(cfg, out)) EXPECT_TRUE(i == 0 || i >= M::CRC.off || (i == 16 && stored != def)) << "byte " << i;
    }
  }
  // The user's pick is what changes byte 16.
  M cfg = Filled(2);
  cfg.setType(0, mtMBusDevice);
  cfg.setType(3, mtMODBUS);
  cfg.set(M::DefaultModule, 9);
  show(cfg, true);
  // "Transparent" plus slots 0 and 3. The stored 9 lists nowhere, so entry 0 is shown.
  ASSERT_EQ(u->cbDefModule1->count(), 3);
  EXPECT_EQ(u->cbDefModule1->currentIndex(), 0);
  Choose(u->cbDefModule1, 2);
  EXPECT_TRUE(main->pagesEdited());
  M out = record();
  ASSERT_TRUE(main->SetModuleConfig(out));
  // Entry 2 is slot 3, which is stored as 4.
  EXPECT_EQ(out.get(M::DefaultModule), 4);

  // The picked slot emptied: the list shows "Transparent" and stores it.
  editor()->selectSlot(3);
  prompt.answers = {true};
  Choose(u->cbChangeModule1, mtEmpty);
  ASSERT_EQ(record().type(3), mtEmpty);
  // The picked slot is gone from the list, so it shows "Transparent".
  EXPECT_EQ(u->cbDefModule1->currentText(), QStringLiteral("Transparent"));
  out = record();
  ASSERT_TRUE(main->SetModuleConfig(out));
  EXPECT_EQ(out.get(M::DefaultModule), 0);
  // Refilled, the slot is not picked again behind the user's back.
  Choose(u->cbChangeModule1, mtMODBUS);
  // The refilled slot comes back into the list but is not chosen again.
  EXPECT_EQ(u->cbDefModule1->currentText(), QStringLiteral("Transparent"));
  out = record();
  ASSERT_TRUE(main->SetModuleConfig(out));
  EXPECT_EQ(out.get(M::DefaultModule), 0);
}

TEST_F(ModuleEditorTest, BytesFifteenAndSixteenReadByWhetherADeviceConfigurationIsHeld) {
  M cfg = Filled(9);
  cfg.bytes[15] = 0x34;
  cfg.bytes[16] = 0x02;
  cfg.setType(1, mtMODBUS);
  show(cfg, false);
  // Without a device, bytes 16 and 15 read as one value: 0x0234 is 564.
  EXPECT_EQ(u->edMODBUSPort1->text(), QStringLiteral("564"));
  // A device configuration arriving now does not change how the panel
  // filled before it is stored.
  main->context().setDeviceRecord(&device);
  // The panel was filled without a device, and the typed value is taken back the same way, as the
  // two-byte offset.
  Type(u->edMODBUSPort1, QStringLiteral("1000"));
  M out = record();
  ASSERT_TRUE(main->SetModuleConfig(out));
  EXPECT_EQ(out.get(M::MODBUS_RegisterOffset), 1000);

  show(cfg, true);
  // With a device, byte 15 alone is the port (0x34 is 52) and byte 16 is the default module: 2
  // names slot index 1.
  EXPECT_EQ(u->edMODBUSPort1->text(), QStringLiteral("52"));
  EXPECT_EQ(u->cbDefModule1->currentText(), QStringLiteral("2-MODBUS"));
  Type(u->edMODBUSPort1, QStringLiteral("300"));  // a byte cannot hold it
  out = record();
  EXPECT_FALSE(main->SetModuleConfig(out));
  // A refused store leaves out as the record was.
  EXPECT_EQ(out, record());
  ASSERT_EQ(prompt.messages.size(), 1);
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("MODBUS Port"))) << prompt.messages[0].toStdString();
}

TEST_F(ModuleEditorTest, CommonSettingsStoreAtOnceAndRefuseWhatTheirFieldCannotHold) {
  M cfg = Filled(4);
  ApplyModuleTemplate(cfg, 0, mtMODBUS);
  ApplyModuleTemplate(cfg, 1, mtWTT16);
  ApplyModuleTemplate(cfg, 2, mtMBusDevice);
  TModuleHead h = cfg.block<TModuleHead>(0);
  // Bit 0x01 of the flags is the status shown as "On".
  h.set(TModuleHead::Flags, 0x41);
  cfg.setBlock(0, h);
  show(cfg);
  auto* mp = static_cast<TModuleModbusPage*>(shownPage())->controls();
  EXPECT_EQ(mp->cbModStatus3->currentText(), QStringLiteral("On"));
  EXPECT_EQ(mp->cbExtSwitch3->currentText(), QStringLiteral("OUT1"));
  EXPECT_EQ(mp->cbModInterfaceType3->itemText(5), QStringLiteral("Waveport"));
  Choose(mp->cbModStatus3, 0);
  // Turning the status off clears only bit 0x01: 0x41 becomes 0x40.
  EXPECT_EQ(record().block<TModuleHead>(0).get(TModuleHead::Flags), 0x40);
  mp->cbSendEventWhenRead3->click();
  EXPECT_EQ(record().block<TModuleHead>(0).get(TModuleHead::EventFlags) & 1, 0);  // template had it on

  // Type 14 numbers its meters in hexadecimal.
  editor()->selectSlot(1);
  auto* mb = static_cast<TModuleMBusPage*>(shownPage())->controls();
  EXPECT_EQ(mb->edModMBusAddress1->text(), QStringLiteral("58"));  // 88
  mb->edModMBusAddress1->clear();
  QTest::keyClicks(mb->edModMBusAddress1, QStringLiteral("5a"));
  // "5a" reads as hexadecimal: 0x5A is 90.
  EXPECT_EQ(record().block<TModuleHead>(1).get(TModuleHead::Address), 90u);

  // Out of range or not a number: the field keeps its value, the box is
  // marked and the record is not taken from the pages.
  struct Case {
    QLineEdit* box;
    QString text;
    std::size_t field;
    const char* caption;
  };
  editor()->selectSlot(2);
  // 65536 is one past 16 bits and 4294967296 one past 32. "5A" is not a decimal number on slot 2's
  // MBus type, and an empty box is no number either. Slots 1 and 2 share the same page, so the
  // controls taken from slot 1's page are used.
  const Case cases[] = {
      {mb->edOffSetTime2, QStringLiteral("65536"), TModuleHead::TimeOffset.off, "Offset time"},
      {mb->edModReadingPeriod1, QStringLiteral("-5"), TModuleHead::ReadingPeriod.off, "Reading period"},
      {mb->edModReadingPeriod1, QStringLiteral("4294967296"), TModuleHead::ReadingPeriod.off, "Reading period"},
      {mb->edModMBusAddress1, QStringLiteral("5A"), TModuleHead::Address.off, "M-Bus address or ID"},
      {mb->edModMBusAddress1, QString(), TModuleHead::Address.off, "M-Bus address or ID"},
  };
  // Each good value is one higher, from 21 to 25; the last case puts 25 in the address.
  int good = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    prompt.messages.clear();
    const M before = record();
    Paste(c.box, c.text);  // keys could not put it there
    EXPECT_EQ(record(), before);
    // The box is listed as invalid by its object name.
    EXPECT_TRUE(editor()->invalidBoxes().contains(c.box->objectName()));
    // The bad text counts as an edit even though the record is unchanged.
    EXPECT_TRUE(main->pagesEdited());
    M out = record();
    EXPECT_FALSE(main->SetModuleConfig(out));
    EXPECT_EQ(out, before);
    // One message, naming the field's caption.
    ASSERT_EQ(prompt.messages.size(), 1);
    EXPECT_TRUE(prompt.messages[0].contains(QString::fromLatin1(c.caption))) << prompt.messages[0].toStdString();
    Type(c.box, QString::number(++good));  // a good value clears the mark and is stored
    EXPECT_TRUE(editor()->invalidBoxes().isEmpty());
    EXPECT_NE(record(), before);
  }
  EXPECT_EQ(record().block<TModuleHead>(2).get(TModuleHead::Address), 25u);

  // A value left bad on a page no longer shown was never stored; the page
  // shows the record again and the write goes on.
  mb->edModReadingPeriod1->selectAll();
  QTest::keyClicks(mb->edModReadingPeriod1, QStringLiteral("99999999999"));
  ASSERT_TRUE(editor()->invalidBoxes().contains(QStringLiteral("edModReadingPeriod1")));
  editor()->selectSlot(0);  // the MODBUS page
  // Leaving the page drops the marks of its boxes.
  EXPECT_TRUE(editor()->invalidBoxes().isEmpty());
  prompt.messages.clear();
  M out = record();
  EXPECT_TRUE(main->SetModuleConfig(out));
  EXPECT_TRUE(prompt.messages.isEmpty());
  editor()->selectSlot(2);
  // The page shows the record's value, not the bad text left on it.
  EXPECT_EQ(mb->edModReadingPeriod1->text(), QString::number(record().block<TModuleHead>(2).get(TModuleHead::ReadingPeriod)));
}

TEST_F(ModuleEditorTest, SlotFilesCarryTypeAndBlockAndLoadingOverAModuleAsks) {
  M cfg = Filled(6);
  ApplyModuleTemplate(cfg, 0, mtMBusDevice);
  ApplyModuleTemplate(cfg, 1, mtMODBUS);
  show(cfg);
  prompt.files = {path("x")};
  trigger("caSaveModuleConfiguration1");
  ASSERT_TRUE(prompt.lastFileRequest);
  // The default file name is the one-based slot number, the type's name and "module".
  EXPECT_EQ(prompt.lastFileRequest->fileName, QStringLiteral("1-MBus Device module"));
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(data.file("x.bin"), bytes));
  // One type byte and then the slot's block.
  ASSERT_EQ(bytes.size(), 129u);
  EXPECT_EQ(bytes[0], 7);
  // The folder of the saved file is remembered for the next file request.
  EXPECT_EQ(QString::fromStdString(App().settings.readText("ModuleDir", "")), QString::fromStdString(data.path()));

  // Into an empty slot: no question.
  editor()->selectSlot(3);
  prompt.files = {path("x.bin")};
  trigger("caLoadModuleConfiguration1");
  EXPECT_TRUE(prompt.questions.isEmpty());
  EXPECT_EQ(record().type(3), mtMBusDevice);
  // The loaded block is slot 0's block, as saved.
  EXPECT_EQ(record().block(3), record().block(0));
  EXPECT_EQ(shownPage()->objectName(), QStringLiteral("tbDevices1"));

  // Over a module: asked; No keeps it.
  editor()->selectSlot(1);
  const M before = record();
  prompt.files = {path("x.bin")};
  prompt.answers = {false};
  trigger("caLoadModuleConfiguration1");
  EXPECT_EQ(prompt.questions.size(), 1);
  EXPECT_EQ(record(), before);

  // Any other size is not a module file.
  ASSERT_TRUE(WriteFileAtomic(data.file("long.bin"), std::string(130, '\x07')));
  prompt.files = {path("long.bin")};
  trigger("caLoadModuleConfiguration1");
  EXPECT_EQ(prompt.messages, QStringList{QStringLiteral("Unknown file")});
  EXPECT_EQ(record(), before);
}

TEST_F(ModuleEditorTest, FullConfigFilesSaveWhatThePagesShow) {
  M cfg = Filled(8);
  ApplyModuleTemplate(cfg, 0, mtMBusDevice);
  SealModuleConfig(cfg);
  show(cfg);
  prompt.files = {path("a.modconf"), path("b.modconf")};
  trigger("caSaveFullConfig1");
  trigger("caSaveFullConfig1");
  std::string a, b;
  ASSERT_TRUE(ReadFileBytes(data.file("a.modconf"), a));
  ASSERT_TRUE(ReadFileBytes(data.file("b.modconf"), b));
  // Saving twice without an edit gives the same bytes.
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.size(), 804u);
  // XOR with 0x0101 changes both bytes of the port, so both bytes 1 and 2 must differ.
  Type(u->edTarnPort1, QStringLiteral("%1").arg(cfg.get(M::TarnPort) ^ 0x0101));
  prompt.files = {path("c.modconf")};
  trigger("caSaveFullConfig1");
  std::string c;
  ASSERT_TRUE(ReadFileBytes(data.file("c.modconf"), c));
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < 804; ++i)
    if (a[i] != c[i]) changed.push_back(i);
  // Only the port bytes and the bytes from 800 on may change.
  for (std::size_t i : changed) EXPECT_TRUE(i == 1 || i == 2 || i >= 800) << i;
  EXPECT_TRUE(std::find(changed.begin(), changed.end(), 1u) != changed.end());

  // Reading a file over module edits asks; it then shows slot 0.
  editor()->selectSlot(0);
  // An edit on slot 0's page, so that reading a file has something to lose.
  Type(static_cast<TModuleMBusPage*>(shownPage())->controls()->edModReadingPeriod1, QStringLiteral("77"));
  editor()->selectSlot(3);
  prompt.files = {path("a.modconf")};
  prompt.answers = {false};
  trigger("caReadFullConfig");
  EXPECT_EQ(prompt.questions.size(), 1);
  // No keeps the edit.
  EXPECT_EQ(record().block<TModuleHead>(0).get(TModuleHead::ReadingPeriod), 77u);
  prompt.files = {path("a.modconf")};
  prompt.answers = {true};
  trigger("caReadFullConfig");
  // The record is the file's bytes exactly.
  EXPECT_EQ(std::string(record().bytes.begin(), record().bytes.end()), a);
  EXPECT_EQ(editor()->selectedSlot(), 0);
  EXPECT_EQ(shownPage()->objectName(), QStringLiteral("tbDevices1"));
  EXPECT_EQ(editor()->source().origin, RecordOrigin::LoadedFromFile);

  // 803 bytes: not a module configuration.
  ASSERT_TRUE(WriteFileAtomic(data.file("short.modconf"), a.substr(1)));
  prompt.files = {path("short.modconf")};
  trigger("caReadFullConfig");
  EXPECT_EQ(prompt.messages.last(), QStringLiteral("Unknown file"));
}

TEST_F(ModuleEditorTest, ABadSealIsShownAndSavedOnlyAfterAsking) {
  M cfg = Filled(10);
  SealModuleConfig(cfg);
  // Flipping a byte of the seal leaves the configuration unsealed.
  cfg.bytes[800] ^= 0xFF;
  show(cfg);
  EXPECT_TRUE(u->lbModuleWarning1->isVisibleTo(editor()->page()));
  EXPECT_TRUE(editor()->shownWithBadSeal());
  prompt.files = {path("d.modconf")};
  prompt.answers = {false};
  trigger("caSaveFullConfig1");
  EXPECT_EQ(prompt.questions.size(), 1);
  // No: nothing is saved.
  EXPECT_FALSE(QFileInfo::exists(path("d.modconf")));
  EXPECT_EQ(record(), cfg);  // not sealed behind the user's back
  prompt.files = {path("d.modconf")};
  prompt.answers = {true};
  trigger("caSaveFullConfig1");
  std::string d;
  ASSERT_TRUE(ReadFileBytes(data.file("d.modconf"), d));
  M saved;
  ASSERT_TRUE(TakeFullModuleFile(d, saved));
  // The saved file carries a new seal.
  EXPECT_TRUE(ModuleConfigSealed(saved));
}

TEST_F(ModuleEditorTest, AModuleFileOpensEditsAndSavesWithoutADevice) {
  M cfg = Filled(12);
  ApplyModuleTemplate(cfg, 1, mtMODBUS);
  // Bytes 15 and 16, read without a device as one value.
  cfg.bytes[15] = 0x10;
  cfg.bytes[16] = 0x27;
  SealModuleConfig(cfg);
  ASSERT_TRUE(WriteFileAtomic(data.file("plant.modconf"), std::string(cfg.bytes.begin(), cfg.bytes.end())));
  main->OpenConfigurationFile(path("plant.modconf"));
  // A file opened without a device is edited in the context's file copy.
  ASSERT_EQ(main->context().ppFullModuleConfig(), &main->context().FileModuleConfig());
  EXPECT_TRUE(main->windowTitle().contains(QStringLiteral("plant.modconf"))) << main->windowTitle().toStdString();
  EXPECT_TRUE(u->pnModulePanel1->isVisible());
  EXPECT_EQ(u->edMODBUSPort1->text(), QStringLiteral("10000"));  // 0x2710: no device configuration
  EXPECT_EQ(node(1)->text(0), QStringLiteral("2-MODBUS"));

  Type(u->edTarnPort1, QStringLiteral("4001"));
  main->updateActionStates();
  // The edit marks the window modified, and the save clears it.
  EXPECT_TRUE(main->isWindowModified());
  trigger("caSaveConfigFile1");
  main->updateActionStates();
  EXPECT_FALSE(main->isWindowModified());
  std::string saved;
  ASSERT_TRUE(ReadFileBytes(data.file("plant.modconf"), saved));
  M back;
  ASSERT_TRUE(TakeFullModuleFile(saved, back));
  EXPECT_EQ(back.get(M::TarnPort), 4001);
  // Only bytes 0 to 2 and the bytes from 800 on may change.
  for (std::size_t i : Differ(cfg, back)) EXPECT_TRUE(i == 0 || i == 1 || i == 2 || i >= 800) << i;
  EXPECT_TRUE(ModuleConfigSealed(back));
}

TEST_F(ModuleEditorTest, ADeviceConfigurationFileOpensEditsAndSavesKeepingEveryOtherByte) {
  // A device's configuration: the save may change the edited field and
  // nothing else.
  TDeviceConfig cfg = sim::DefaultDeviceConfig(sim::DeviceIdentity{});
  cfg.set(TDeviceConfig::HostName, std::string("BOILER"));
  ASSERT_TRUE(WriteFileAtomic(data.file("site.devconf"), std::string(cfg.bytes.begin(), cfg.bytes.end())));
  main->OpenConfigurationFile(path("site.devconf"));
  ASSERT_EQ(main->context().ppDeviceConfiguration(), &main->context().FileDeviceConfiguration());
  EXPECT_TRUE(main->windowTitle().contains(QStringLiteral("site.devconf")));
  // The file holds no device, so module bytes are read as the register offset.
  EXPECT_EQ(main->moduleReading(), Ver102Reading::RegisterOffset);
  auto* host = control<QLineEdit>("edHostName1");
  ASSERT_EQ(host->text(), QStringLiteral("BOILER"));
  // With a file and no device the identity boxes open only with the service
  // switch: a click on the label "Connection type".
  main->updateActionStates();
  // Without a device the identity boxes stay closed at first.
  EXPECT_FALSE(host->isEnabled());
  QTest::mouseClick(control<QWidget>("lbConnectionType1"), Qt::LeftButton);
  main->updateActionStates();
  ASSERT_TRUE(host->isEnabled());
  Type(host, QStringLiteral("PUMP"));
  trigger("caSaveConfigFile1");
  std::string saved;
  ASSERT_TRUE(ReadFileBytes(data.file("site.devconf"), saved));
  ASSERT_EQ(saved.size(), TDeviceConfig::Size);
  for (std::size_t i = 0; i < saved.size(); ++i)
    if (i < TDeviceConfig::HostName.off || i >= TDeviceConfig::HostName.end())
      EXPECT_EQ(uint8_t(saved[i]), cfg.bytes[i]) << "byte " << i;
  // The new name is followed by a zero byte.
  EXPECT_EQ(saved.substr(TDeviceConfig::HostName.off, 5), std::string("PUMP\0", 5));
}
