// The Elgama, ESMB, ABB lighting and HEAT System pages: what each bound
// control stores, the Elgama meter list, the HEAT sensor sets and their
// editors, values from the device that no list names.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include "core/modules/bit_field.h"
#include "core/modules/heat_system.h"
#include "core/modules/module_types.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "support/module_record.h"
#include "ui/modules/module_device_pages.h"
#include "ui/modules/module_editor.h"
#include "ui/modules/script_editor.h"
#include "ui/base/dialog_runner.h"
#include "ui/shell/main_form.h"

using namespace tarn;
using namespace tarn::ui;

namespace {
using M = TFullModuleConfig;
using Bytes = std::vector<uint8_t>;

// Typed as the user types, key by key: the box's key rules judge each key.
void Type(QLineEdit* box, const QString& text) { test::TypeInto(box, text); }
// Pasted: key rules do not see it; the page judges it when taken back.
void Paste(QLineEdit* box, const QString& text) { test::PasteInto(box, text); }
QStringList Cells(std::initializer_list<const char*> texts) {
  QStringList l;
  for (const char* t : texts) l << QString::fromUtf8(t);
  return l;
}
void Choose(QComboBox* box, int index) {
  box->setCurrentIndex(index);
  emit box->activated(index);
}

class DevicePagesTest : public test::AppFixture {
 protected:
  void SetUp() override {
    test::AppFixture::SetUp();
    main = std::make_unique<TfmMainForm>();
    main->show();
    pages = main->moduleEditor()->devicePages();
  }
  void TearDown() override {
    SetDialogScript({});
    main.reset();
    test::AppFixture::TearDown();
  }
  void show(unsigned type, const std::function<void(TModuleBlock&)>& edit = {}) {
    test::HoldModuleRecord(*main, 2, type, edit);
    main->updateActionStates();
  }
  TModuleBlock block() { return main->context().ModuleConfig().block(2); }
  QWidget* page() { return main->moduleEditor()->modulePage(int(ModulePageOf(main->context().ModuleConfig().type(2)))); }
  bool shown(QWidget* w) { return w->isVisibleTo(page()); }
  QAction* act(const char* name) { return main->action(QString::fromLatin1(name)); }
  void trigger(const char* name) {
    main->updateActionStates();
    ASSERT_TRUE(act(name)->isEnabled()) << name;
    act(name)->trigger();
  }
  // The editor as the user fills it; OK is pressed, and when OK is refused
  // the user cancels.
  void editorFills(std::function<void(TfmScriptEditor&)> fill) {
    SetDialogScript([this, fill](QDialog& d) {
      auto* ed = qobject_cast<TfmScriptEditor*>(&d);
      EXPECT_NE(ed, nullptr);
      if (!ed) return int(QDialog::Rejected);
      captions << ed->windowTitle();
      fill(*ed);
      d.accept();
      return d.result();
    });
  }
  static QStringList row(QTreeWidget* list, int r) {
    QStringList cells;
    QTreeWidgetItem* it = list->topLevelItem(r);
    for (int c = 0; it && c < list->columnCount(); ++c) cells << it->text(c);
    return cells;
  }

  std::unique_ptr<TfmMainForm> main;
  TModuleDevicePages* pages = nullptr;
  QStringList captions;
};

// One bound control: the user's input, the bytes it leaves at offset, and
// the text an edit box shows afterwards.
struct BindingCase {
  const char* control;
  unsigned type;
  std::function<void(TModuleBlock&)> before;
  QVariant input;  // text for an edit box, index for a list, a click for a check box
  std::size_t offset;
  Bytes bytes;
  const char* shows;
};

void EthernetInterface(TModuleBlock& b) { b.set(TElgamaBlock::InterfaceType, 4); }
std::function<void(TModuleBlock&)> Byte(std::size_t off, uint8_t v) {
  return [off, v](TModuleBlock& b) { b.bytes[off] = v; };
}

}  // namespace

TEST_F(DevicePagesTest, EveryBoundControlStoresItsFieldAndNothingElse) {
  const BindingCase cases[] = {
      // Elgama
      {"cbElgStatus", mtElgama, Byte(0, 0xC1), 0, 0, {0xC0}, nullptr},
      {"cbElgExtSwitch", mtElgama, Byte(0, 0x25), 2, 0, {0xA5}, nullptr},
      {"cbElgBaudRate", mtElgama, {}, 6, 2, {6}, nullptr},
      {"cbElgParity", mtElgama, {}, 2, 3, {2}, nullptr},
      {"edElgEthPort", mtElgama, EthernetInterface, QStringLiteral("70000"), 5, {0xFF, 0xFF, 0, 0}, "65535"},
      {"edElgIP", mtElgama, EthernetInterface, QStringLiteral("192.168.1.10"), 16, {0xC0, 0xA8, 1, 10}, nullptr},
      {"edElgExtSwitch", mtElgama, {}, QStringLiteral("70000"), 14, {0xFF, 0xFF}, "65535"},
      {"edElgReadingTime", mtElgama, {}, QStringLiteral("600000000"), 9, {0xFF, 0xFF, 0xFF, 0x1F}, "536870911"},
      {"cbElgArray", mtElgama, {}, 3, 4, {3}, nullptr},
      {"cbUseMCLX_XX", mtElgama, {}, true, 13, {1}, nullptr},
      {"cbReadArchives", mtElgama, {}, true, 117, {1}, nullptr},
      {"cbArrayCurrent", mtElgama, {}, 2, 118, {2}, nullptr},
      {"cbArrayMonth", mtElgama, {}, 0, 123, {0}, nullptr},
      // ESMB
      {"cbESMBStatus", mtESMB, {}, 1, 0, {1}, nullptr},
      {"cbESMBinterface", mtESMB, {}, 1, 1, {1}, nullptr},
      {"cbESMBbaudrate", mtESMB, {}, 7, 2, {7}, nullptr},
      {"cbESMBparity", mtESMB, {}, 1, 3, {1}, nullptr},
      {"edESMBMODBUSaddr", mtESMB, {}, QStringLiteral("300"), 5, {0xFF, 0, 0, 0}, "255"},
      {"edESMBIP", mtESMB, {}, QStringLiteral("10.0.0.7"), 17, {10, 0, 0, 7}, nullptr},
      {"edESMBPort", mtESMB, {}, QStringLiteral("8080"), 21, {0x90, 0x1F}, nullptr},
      {"edOffset", mtESMB, {}, QStringLiteral("4000"), 13, {0x10, 0x0E, 0, 0}, "3600"},
      {"edESMBDeviceCount", mtESMB, Byte(23, 0x80), QStringLiteral("30"), 23, {0x98}, "24"},
      {"edESMBDeviceCount", mtESMB, Byte(23, 0x80), QStringLiteral("0"), 23, {0x81}, "1"},
      {"edESMB_EPQS", mtESMB, Byte(23, 0x18), true, 23, {0x98}, nullptr},
      {"cbESMBdaysArray", mtESMB, {}, 4, 28, {4}, nullptr},
      {"edESMBmonthPeriod", mtESMB, {}, QStringLiteral("9999999"), 50, {0x00, 0x1A, 0x4F, 0x00}, "5184000"},
      // ABB lighting
      {"cbABBStatus", mtABB, Byte(0, 0xC1), 0, 0, {0xC0}, nullptr},
      {"cbABBtextSwitch", mtABB, Byte(0, 0x01), 1, 0, {0x41}, nullptr},
      {"cbABBInterface", mtABB, {}, 5, 1, {5}, nullptr},
      {"cbABBbaudrate", mtABB, {}, 9, 2, {9}, nullptr},
      {"cbABBparity", mtABB, {}, 4, 3, {4}, nullptr},
      {"edABBoffset", mtABB, {}, QStringLiteral("65536"), 14, {0xFF, 0xFF}, "65535"},
      {"edABBreadingPeriod", mtABB, {}, QStringLiteral("3600"), 9, {0x10, 0x0E, 0, 0}, nullptr},
      {"cbABBarray", mtABB, {}, 4, 4, {4}, nullptr},
  };
  for (const BindingCase& c : cases) {
    SCOPED_TRACE(c.control);
    show(c.type, c.before);
    TModuleBlock expected = block();
    std::copy(c.bytes.begin(), c.bytes.end(), expected.bytes.begin() + std::ptrdiff_t(c.offset));
    QWidget* w = page()->findChild<QWidget*>(QString::fromLatin1(c.control));
    ASSERT_NE(w, nullptr);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
      Type(e, c.input.toString());
      EXPECT_EQ(e->text(), c.shows ? QString::fromLatin1(c.shows) : c.input.toString());
    } else if (auto* l = qobject_cast<QComboBox*>(w)) {
      Choose(l, c.input.toInt());
    } else if (auto* k = qobject_cast<QCheckBox*>(w)) {
      if (k->isChecked() != c.input.toBool()) k->click();
    }
    EXPECT_EQ(block(), expected);
    // Another slot is never touched.
    EXPECT_EQ(main->context().ModuleConfig().type(1), mtEmpty);
    EXPECT_EQ(main->context().ModuleConfig().block(1), TModuleBlock{});
  }
}

TEST_F(DevicePagesTest, ElgamaInterfaceRebindsAddressOrLineSettings) {
  show(mtElgama);  // CL, 4800
  EXPECT_TRUE(shown(pages->cbElgBaudRate));
  EXPECT_FALSE(shown(pages->edElgEthPort));
  Choose(pages->cbElgInterface, 4);
  main->updateActionStates();
  EXPECT_EQ(block().get(TElgamaBlock::InterfaceType), 4);
  EXPECT_TRUE(shown(pages->edElgEthPort));
  EXPECT_TRUE(shown(pages->edElgIP));
  EXPECT_FALSE(shown(pages->cbElgParity));
  EXPECT_EQ(pages->edElgEthPort->text(), QStringLiteral("502"));
  // The hidden line settings are no longer bound to the block.
  const TModuleBlock before = block();
  Choose(pages->cbElgBaudRate, 9);
  EXPECT_EQ(block(), before);
  // "Read archives" chooses between the single array and the six.
  EXPECT_TRUE(pages->cbElgArray->isEnabled());
  EXPECT_FALSE(pages->cbArrayHours->isEnabled());
  pages->cbReadArchives->click();
  Choose(pages->cbArrayDays, 1);  // the others stay "Not archived"
  main->updateActionStates();
  EXPECT_FALSE(pages->cbElgArray->isEnabled());
  EXPECT_TRUE(pages->cbArrayHours->isEnabled());
  EXPECT_FALSE(pages->lbElgArrays[3]->isEnabled());
  EXPECT_TRUE(pages->lbElgArrays[4]->isEnabled());
}

TEST_F(DevicePagesTest, ElgamaMeterListAddEditRemoveAndMarks) {
  show(mtElgama);  // interface CL, 4800
  editorFills([](TfmScriptEditor& ed) {
    // Preset from the module's own line.
    EXPECT_EQ(ed.cbInterface->currentText(), QStringLiteral("CL"));
    EXPECT_EQ(ed.cbBaudrate->currentText(), QStringLiteral("4800"));
    EXPECT_EQ(ed.cbProtocol->currentText(), QStringLiteral("IEC1142 (G3A)"));
    Type(ed.edElgDeviceID, QStringLiteral("4000000000"));
    ed.cbDeviceType->setCurrentIndex(0);  // EMS
    ed.cbProtocol->setCurrentIndex(1);    // IEC1142 (G3A)
    ed.edFactor->setCurrentIndex(0);      // *1
  });
  trigger("caAddElgDevice");
  EXPECT_EQ(captions.value(0), QStringLiteral("Add new device"));
  TElgDevice d = block().get(TElgamaBlock::Devices[0]);
  EXPECT_EQ(block().get(TElgamaBlock::DeviceCount), 1);
  EXPECT_EQ(d.get(TElgDevice::Settings), 0x1047);
  EXPECT_EQ(d.get(TElgDevice::ID), 4000000000u);
  EXPECT_EQ(row(pages->lvElgDeviceList, 0), Cells({"1", "4000000000", "EMS", "CL", "4800", "IEC1142 (G3A)", "*1"}));
  EXPECT_EQ(pages->lvElgDeviceList->topLevelItem(0)->checkState(0), Qt::Checked);

  // The check mark is bit 0.
  pages->lvElgDeviceList->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
  EXPECT_EQ(block().get(TElgamaBlock::Devices[0]).get(TElgDevice::Settings), 0x1046);

  // An ID beyond 32 bits is refused with its field named and nothing stored.
  const TModuleBlock before = block();
  SetDialogScript([this](QDialog& d) {
    auto& ed = static_cast<TfmScriptEditor&>(d);
    captions << ed.windowTitle();
    Type(ed.edElgDeviceID, QStringLiteral("4294967296"));
    ed.cbInterface->setCurrentIndex(4);
    d.accept();
    return d.result();  // OK refused: the window stays open, the user gives up
  });
  trigger("caEditElgDevice");
  EXPECT_EQ(captions.value(1), QStringLiteral("Edit seleted device"));
  ASSERT_FALSE(prompt.messages.isEmpty());
  EXPECT_TRUE(prompt.messages.last().contains(QStringLiteral("Device ID"))) << prompt.messages.last().toStdString();
  EXPECT_EQ(block(), before);

  // Remove asks first.
  prompt.answers = {false};
  trigger("caRemoveElgDevice");
  EXPECT_EQ(prompt.questions.value(0), QStringLiteral("Really remove device from lis?"));
  EXPECT_EQ(block(), before);
  prompt.answers = {true};
  trigger("caRemoveElgDevice");
  EXPECT_EQ(block().get(TElgamaBlock::DeviceCount), 0);
  EXPECT_EQ(block().get(TElgamaBlock::Devices[0]), TElgDevice{});
  EXPECT_EQ(pages->lvElgDeviceList->topLevelItemCount(), 0);
}

TEST_F(DevicePagesTest, ElgamaAddRefusesASeventeenthMeterEvenWhenTheActionLagsBehind) {
  show(mtElgama, [](TModuleBlock& b) {
    b.set(TElgamaBlock::DeviceCount, 15);
    for (std::size_t i = 0; i < 15; ++i) {
      TElgDevice d;
      d.set(TElgDevice::ID, uint32_t(i + 100));
      b.set(TElgamaBlock::Devices[i], d);
    }
  });
  editorFills([](TfmScriptEditor&) {});
  trigger("caAddElgDevice");
  EXPECT_EQ(block().get(TElgamaBlock::DeviceCount), 16);
  // An action whose enabled state lags behind the list (the update pass
  // runs only when the window is idle).
  const TModuleBlock full = block();
  pages->addElgDevice();  // run while its action lags behind
  EXPECT_EQ(captions.size(), 1);
  EXPECT_EQ(block(), full);
  main->updateActionStates();
  EXPECT_FALSE(act("caAddElgDevice")->isEnabled());

  // Up and down swap neighbours.
  pages->lvElgDeviceList->setCurrentItem(pages->lvElgDeviceList->topLevelItem(1));
  trigger("caElgUp");
  EXPECT_EQ(block().get(TElgamaBlock::Devices[0]).get(TElgDevice::ID), 101u);
  EXPECT_EQ(block().get(TElgamaBlock::Devices[1]).get(TElgDevice::ID), 100u);
  main->updateActionStates();
  EXPECT_FALSE(act("caElgUp")->isEnabled());
  trigger("caElgDown");
  EXPECT_EQ(block().get(TElgamaBlock::Devices[0]).get(TElgDevice::ID), 100u);
}

TEST_F(DevicePagesTest, HostileCountsAndIndexesShowTheirNumbers) {
  // Elgama: a count of 200 and settings no list names.
  show(mtElgama, [](TModuleBlock& b) {
    b.set(TElgamaBlock::DeviceCount, 200);
    b.set(TElgamaBlock::InterfaceType, 9);
    b.set(TElgamaBlock::Baudrate, 12);
    TElgDevice d;
    d.set(TElgDevice::Settings, 0xFFFF);
    b.set(TElgamaBlock::Devices[15], d);
  });
  EXPECT_EQ(pages->lvElgDeviceList->topLevelItemCount(), 16);
  EXPECT_EQ(row(pages->lvElgDeviceList, 15), Cells({"16", "0", "15", "7", "15", "3", "*1000"}));
  EXPECT_TRUE(pages->gbElgDeviceList->title().contains(QStringLiteral("200"))) << pages->gbElgDeviceList->title().toStdString();
  EXPECT_EQ(pages->cbElgInterface->currentText(), QStringLiteral("9"));
  EXPECT_EQ(pages->cbElgBaudRate->currentText(), QStringLiteral("12"));
  main->updateActionStates();
  EXPECT_FALSE(act("caAddElgDevice")->isEnabled());
  // Choosing the number entry stores nothing.
  const TModuleBlock before = block();
  Choose(pages->cbElgBaudRate, pages->cbElgBaudRate->count() - 1);
  EXPECT_EQ(block(), before);

  // HEAT System: kind 7 shows its number, no sub-page, and no template.
  show(mtHeatSystem, [](TModuleBlock& b) { b.bytes[0] = 0x87; });
  EXPECT_EQ(pages->cbHEATType1->currentText(), QStringLiteral("7"));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(pages->pcHEAT_System1->isTabVisible(i)) << i;
  const TModuleBlock heat = block();
  Choose(pages->cbHEATType1, 3);  // the number entry
  EXPECT_EQ(block(), heat);
  pages->editHeatRow(0);
  EXPECT_EQ(block(), heat);

  // A sensor name past the 17 names.
  show(mtHeatSystem, [](TModuleBlock& b) {
    THeatBlock h = HeatTemplates()[hkTemperatures];
    THeatTemperature t = h.get(THeatBlock::Temperatures[4]);
    t.set(THeatTemperature::Name, 40);
    h.set(THeatBlock::Temperatures[4], t);
    b = h;
  });
  EXPECT_EQ(row(pages->vlTemeperaturesParameters1, 4), Cells({"5", "40", "0", "150"}));
}

TEST_F(DevicePagesTest, HeatKindsSensorSetsAndTheirEditors) {
  show(mtHeatSystem);  // Pressure template
  struct Kind {
    int index;
    QTreeWidget* list;
    int rows;
    int columns;
  };
  const Kind kinds[] = {{hkTemperatures, pages->vlTemeperaturesParameters1, 16, 4},
                        {hkInputs, pages->vlINPUTSParameters1, 2, 2},
                        {hkPressure, pages->vlPressureParameters1, 2, 7}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.index);
    // Each block is its kind's template, so nothing is asked.
    Choose(pages->cbHEATType1, k.index);
    EXPECT_TRUE(prompt.questions.isEmpty());
    EXPECT_EQ(block(), HeatTemplates()[std::size_t(k.index)]);
    main->updateActionStates();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pages->pcHEAT_System1->isTabVisible(i), i == k.index);
    EXPECT_EQ(k.list->topLevelItemCount(), k.rows);
    EXPECT_EQ(k.list->columnCount(), k.columns);
  }
  // Pressure -> Temperatures: status On, array 2, period 60, 0.0 ... 150.0.
  Choose(pages->cbHEATType1, hkTemperatures);
  EXPECT_EQ(block().bytes[0], 0x81);
  EXPECT_EQ(pages->cbHEATOnOff1->currentIndex(), 1);
  EXPECT_EQ(pages->cbHEATarray1->currentIndex(), 2);
  EXPECT_EQ(pages->edHEATPeriod1->text(), QStringLiteral("60"));
  EXPECT_EQ(row(pages->vlTemeperaturesParameters1, 15), Cells({"16", "Temperature 16", "0", "150"}));

  // MIN -5.5 is stored as -55 and shown "-5.5".
  editorFills([](TfmScriptEditor& ed) {
    ed.cbTemperSensorName2->setCurrentIndex(3);
    Type(ed.edHEATMIN2, QStringLiteral("-5.5"));
  });
  pages->editHeatRow(0);
  EXPECT_EQ(captions.value(0), QStringLiteral("HEAT System Temeperatures parameters"));
  THeatTemperature t = block().get(THeatBlock::Temperatures[0]);
  EXPECT_EQ(uint16_t(t.get(THeatTemperature::Min)), 0xFFC9);
  EXPECT_EQ(t.get(THeatTemperature::Name), 3);
  EXPECT_EQ(row(pages->vlTemeperaturesParameters1, 0), Cells({"1", "Temperature 3", "-5.5", "150"}));

  // A value out of range stores nothing, not even the good fields before it.
  const TModuleBlock before = block();
  editorFills([](TfmScriptEditor& ed) {
    ed.cbTemperSensorName2->setCurrentIndex(9);
    Type(ed.edHEATMIN2, QStringLiteral("1"));
    Type(ed.edHEATMAX2, QStringLiteral("4000"));
  });
  pages->editHeatRow(1);
  EXPECT_EQ(block(), before);
  ASSERT_FALSE(prompt.messages.isEmpty());
  EXPECT_TRUE(prompt.messages.last().startsWith(QStringLiteral("MAX"))) << prompt.messages.last().toStdString();

  // Check marks are EnableMask bits.
  pages->vlTemeperaturesParameters1->topLevelItem(9)->setCheckState(0, Qt::Checked);
  EXPECT_EQ(block().get(THeatBlock::EnableMask), 1u << 9);

  // The block is no longer the template: changing the kind asks; No keeps
  // the block and the list goes back.
  const TModuleBlock edited = block();
  prompt.answers = {false};
  Choose(pages->cbHEATType1, hkInputs);
  EXPECT_EQ(prompt.questions.size(), 1);
  EXPECT_EQ(block(), edited);
  EXPECT_EQ(pages->cbHEATType1->currentIndex(), int(hkTemperatures));

  // Pressure editor: a current above a byte is refused.
  prompt.answers = {true};
  Choose(pages->cbHEATType1, hkPressure);
  const TModuleBlock pressure = block();
  editorFills([](TfmScriptEditor& ed) { Type(ed.edHEATImax1, QStringLiteral("256")); });
  pages->editHeatRow(1);
  EXPECT_EQ(block(), pressure);
  EXPECT_TRUE(prompt.messages.last().startsWith(QStringLiteral("Imax"))) << prompt.messages.last().toStdString();
  editorFills([](TfmScriptEditor& ed) {
    Type(ed.edHEATImax1, QStringLiteral("21"));
    Type(ed.edHEATMAX1, QStringLiteral("6553.5"));
  });
  pages->editHeatRow(1);
  const THeatPressure p = block().get(THeatBlock::Pressures[1]);
  EXPECT_EQ(p.get(THeatPressure::Imax), 21);
  EXPECT_EQ(p.get(THeatPressure::Max), 65535);
  EXPECT_EQ(row(pages->vlPressureParameters1, 1), Cells({"2", "0", "16", "4", "21", "0", "6553.5"}));
}
