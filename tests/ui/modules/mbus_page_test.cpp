// The type-specific regions of the M-Bus, MODBUS Reader and MODBUS pages:
// options, script and event lists, and the script editor's checks.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "core/modules/bit_field.h"
#include "core/modules/module_types.h"
#include "support/app_fixture.h"
#include "support/typing.h"
#include "support/module_record.h"
#include "ui/modules/module_editor.h"
#include "ui/modules/mbus_list_page.h"
#include "ui/modules/modbus_list_page.h"
#include "ui/modules/modbus_reader_list_page.h"
#include "ui/modules/page_widgets.h"
#include "ui/modules/script_editor.h"
#include "ui/base/dialog_runner.h"
#include "ui/shell/main_form.h"
#include "ui_module_mbus_page.h"

using namespace tarn;
using namespace tarn::ui;

namespace {
using M = TFullModuleConfig;

// Typed as the user types, key by key: the box's key rules judge each key.
void Type(QLineEdit* box, const QString& text) { test::TypeInto(box, text); }
// Pasted: key rules do not see it; the page judges it when taken back.
void Paste(QLineEdit* box, const QString& text) { test::PasteInto(box, text); }
// Same as Type: each key goes through the box's key rules, so a refused key never reaches the text
// and a lower-case letter can be turned upper case on the way in.
void Keys(QLineEdit* box, const QString& text) { test::TypeInto(box, text); }

// Each test builds and shows a fresh main form, holds one module record in slot 1 and keeps
// pointers to the M-Bus, MODBUS Reader and MODBUS list pages that the module editor owns. Those
// pointers are good only until TearDown destroys the form.
class MBusPageTest : public test::AppFixture {
 protected:
  void SetUp() override {
    test::AppFixture::SetUp();
    main = std::make_unique<TfmMainForm>();
    main->show();
    // The three list pages belong to the module editor, so every test reaches the same widgets
    // whichever module type it shows.
    lists = main->moduleEditor()->mbusList();
    reader = main->moduleEditor()->readerList();
    modbus = main->moduleEditor()->modbusList();
  }
  void TearDown() override {
    // The dialog script is cleared before the form goes, so no answer set by one test is left for
    // the next.
    SetDialogScript({});
    main.reset();
    test::AppFixture::TearDown();
  }
  // Puts a module of the given type into slot 1; edit lets a test change the block before the page
  // shows it. The action states are refreshed at once because their update pass otherwise waits
  // for an idle window.
  void show(unsigned type, const std::function<void(TModuleBlock&)>& edit = {}) {
    test::HoldModuleRecord(*main, 1, type, edit);
    main->updateActionStates();
  }
  // A copy of slot 1's block, so a test can keep one as "before" and compare whole blocks
  // afterwards.
  TModuleBlock block() { return main->context().ModuleConfig().block(1); }
  // Whether a control shows on its page.
  bool shown(QWidget* w) { return w->isVisibleTo(main->moduleEditor()->modulePage(1)); }
  QAction* act(const char* name) { return main->action(QString::fromLatin1(name)); }
  // The states are refreshed first, so isEnabled matches the current lists. ASSERT_TRUE inside a
  // helper returns only from the helper: the test goes on and reports the failure with the
  // action's name.
  void trigger(const char* name) {
    main->updateActionStates();
    ASSERT_TRUE(act(name)->isEnabled()) << name;
    act(name)->trigger();
  }
  // The editor as the user fills it; OK is pressed, and when OK is refused
  // the user cancels.
  void editorFills(std::function<void(TfmScriptEditor&)> fill) {
    // A dialog that is not the script editor fails the test and is rejected. The window title is
    // kept in captions so tests can tell Add from Edit, and the returned result is what the dialog
    // ended with after accept.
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
  // Reads every column's text of one top-level row; a row that does not exist gives an empty list,
  // because the loop stops on a null item.
  QStringList row(QTreeWidget* list, int r) {
    QStringList cells;
    QTreeWidgetItem* it = list->topLevelItem(r);
    for (int c = 0; it && c < list->columnCount(); ++c) cells << it->text(c);
    return cells;
  }

  std::unique_ptr<TfmMainForm> main;
  MBusListPage* lists = nullptr;
  ModbusReaderListPage* reader = nullptr;
  ModbusListPage* modbus = nullptr;
  QStringList captions;
};

}  // namespace

// Address 254 is the module's own address, so the test can check that it comes back once primary
// search is switched off.
TEST_F(MBusPageTest, PrimarySearchRangeAndMeterListAddress) {
  show(mtMBusDevice, [](TModuleBlock& b) { b.set(TModuleHead::Address, 254); });
  // Slot 1 holds an M-Bus type here, so its module page is the M-Bus page and the cast gives its
  // controls.
  auto* mb = static_cast<TModuleMBusPage*>(main->moduleEditor()->modulePage(1))->controls();
  ASSERT_TRUE(shown(lists->cbPrimarySearch));
  EXPECT_FALSE(shown(lists->edFromAddr));

  // Switching primary search on packs the range into Address: 0x8000FA00 is bit 31 set, To = 0xFA
  // = 250 in bits 8 to 15 and From = 0 in the low byte, matching the two boxes.
  lists->cbPrimarySearch->click();
  main->updateActionStates();
  EXPECT_EQ(block().get(TModuleHead::Address), 0x8000FA00u);
  EXPECT_EQ(lists->edFromAddr->text(), QStringLiteral("0"));
  EXPECT_EQ(lists->edToAddr->text(), QStringLiteral("250"));
  EXPECT_TRUE(shown(lists->edToAddr));
  EXPECT_FALSE(shown(mb->edModMBusAddress1));

  // 300 is above the range, so the box falls back to 250. From = 7 then lands in the low byte,
  // giving 0x8000FA07.
  Type(lists->edToAddr, QStringLiteral("300"));
  EXPECT_EQ(lists->edToAddr->text(), QStringLiteral("250"));
  Type(lists->edFromAddr, QStringLiteral("7"));
  EXPECT_EQ(block().get(TModuleHead::Address), 0x8000FA07u);
  Type(lists->edFromAddr, QStringLiteral("x"));  // not a number: kept
  EXPECT_EQ(block().get(TModuleHead::Address), 0x8000FA07u);

  // Switching primary search off brings back the address held before it, 254.
  lists->cbPrimarySearch->click();
  EXPECT_EQ(block().get(TModuleHead::Address), 254u);
  // "From meter list" with primary search off: the module's own address is 253.
  main->context().setFirmwareVersionUp46(46);  // meter list use needs firmware 46 or later
  main->updateActionStates();
  ASSERT_TRUE(lists->cbMBusDeviceList->isEnabled());
  lists->cbMBusDeviceList->click();
  EXPECT_EQ(block().get(TModuleHead::Address), 253u);
  EXPECT_EQ(mb->edModMBusAddress1->text(), QStringLiteral("253"));
  EXPECT_TRUE(getBits(block(), TMBusBlock::FromMeterList));
}

// The MAC is shown as hex pairs in the order its bytes lie in the block: AB CD EF 01 23 45 reads
// "ABCDEF012345".
TEST_F(MBusPageTest, RadioMacStoresNibblesInMemoryOrder) {
  show(mtQVS3, [](TModuleBlock& b) {
    b.set(TModuleHead::InterfaceType, 0);
    b.set(TMBusBlock::RadioMAC, std::vector<uint8_t>{0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45});
  });
  EXPECT_FALSE(shown(lists->edRadioMACaddress1));
  auto* mb = static_cast<TModuleMBusPage*>(main->moduleEditor()->modulePage(1))->controls();
  // setCurrentIndex does not emit activated, which Qt sends only on user choice, so the signal is
  // emitted by hand to reach the page's handler.
  mb->cbModInterfaceType1->setCurrentIndex(5);
  emit mb->cbModInterfaceType1->activated(5);
  EXPECT_EQ(lists->edRadioMACaddress1->text(), QStringLiteral("ABCDEF012345"));
  main->updateActionStates();
  EXPECT_TRUE(shown(lists->edRadioMACaddress1));
  // Typed keys: lower-case letters turn upper case, other keys are refused.
  Keys(lists->edRadioMACaddress1, QStringLiteral("0a1b2c"));
  EXPECT_EQ(lists->edRadioMACaddress1->text(), QStringLiteral("0A1B2C"));
  EXPECT_EQ(block().get(TMBusBlock::RadioMAC), (std::vector<uint8_t>{0x0A, 0x1B, 0x2C, 0, 0, 0}));
  // G is refused and the box holds no more than twelve digits, so the trailing 7 is dropped as
  // well. The six pairs then fill all six bytes, whereas the six digits above filled three and
  // left the rest zero.
  Keys(lists->edRadioMACaddress1, QStringLiteral("0A1B2C3d4e5fG7"));
  EXPECT_EQ(lists->edRadioMACaddress1->text(), QStringLiteral("0A1B2C3D4E5F"));
  EXPECT_EQ(block().get(TMBusBlock::RadioMAC), (std::vector<uint8_t>{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}));
}

// In this block byte 20 is the script count and byte 102 the event count; both are zeroed so the
// lists start empty.
TEST_F(MBusPageTest, ScriptsAreAddedEditedMovedAndRemovedOnTheBlock) {
  show(mtMBusDevice, [](TModuleBlock& b) { b.bytes[20] = b.bytes[102] = 0; });
  editorFills([](TfmScriptEditor& ed) {
    ed.cbScriptList1->setCurrentIndex(1);
    Type(ed.edUnit1, QStringLiteral("2"));
    Type(ed.edTariff1, QStringLiteral("3"));
    Type(ed.edStorage1, QStringLiteral("5"));
    ed.cbFunction1->setCurrentIndex(2);
  });
  EXPECT_FALSE(act("caAddEvent1")->isEnabled());  // no scripts yet
  trigger("caAddScript1");
  EXPECT_EQ(captions.value(0), QStringLiteral("Add script"));
  // Energy is quantity 1 in byte 21. Byte 22 = 0x32 carries tariff 3 and unit 2 in its two
  // nibbles, and byte 23 = 0x85 carries storage 5 in the low bits with function 2 as 0x80.
  EXPECT_EQ(block().bytes[20], 1);
  EXPECT_EQ(block().bytes[21], 1);
  EXPECT_EQ(block().bytes[22], 0x32);
  EXPECT_EQ(block().bytes[23], 0x85);
  EXPECT_EQ(row(lists->vlStrciptList1, 0), QString::fromLatin1("1,Energy,2,3,5,2").split(QLatin1Char(',')));

  // A bad number writes nothing and keeps the count.
  const TModuleBlock before = block();
  // Storage 64 is refused: the block stays as it was and the message names the field.
  editorFills([](TfmScriptEditor& ed) { Type(ed.edStorage1, QStringLiteral("64")); });
  trigger("caAddScript1");
  EXPECT_EQ(block(), before);
  EXPECT_TRUE(prompt.messages.last().contains(QStringLiteral("Storage"))) << prompt.messages.last().toStdString();

  editorFills([](TfmScriptEditor& ed) { ed.cbScriptList1->setCurrentIndex(5); });
  trigger("caAddScript1");
  ASSERT_EQ(lists->vlStrciptList1->topLevelItemCount(), 2);
  // The new row becomes the selection, and moving it up takes the selection along, so quantity 5
  // is now the first script.
  EXPECT_EQ(SelectedRow(lists->vlStrciptList1), 1);
  trigger("caUP1");
  EXPECT_EQ(block().bytes[21], 5);
  EXPECT_EQ(SelectedRow(lists->vlStrciptList1), 0);

  // An event on a scripted quantity: "Change" 300 shows as 300 [012C].
  editorFills([](TfmScriptEditor& ed) {
    // The parameter list is built from the scripted quantities, with no quantity listed twice.
    EXPECT_EQ(ed.cbParameterType1->count(), 2);  // Energy and quantity 5, each once
    ed.cbParameterType1->setCurrentIndex(0);
    ed.cbEventType1->setCurrentIndex(3);
    Type(ed.edValue1, QStringLiteral("300"));
  });
  trigger("caAddEvent1");
  // "Change" values show decimal with hex in brackets: 300 = 0x012C.
  EXPECT_EQ(row(lists->vlEventList1, 0).value(4), QStringLiteral("300 [012C]"));
  // Hexadecimal letters in a "Change" value are read as hexadecimal.
  lists->vlEventList1->topLevelItem(0)->setSelected(true);
  editorFills([](TfmScriptEditor& ed) { Type(ed.edValue1, QStringLiteral("1FF")); });
  trigger("caEditEvent1");
  // 1FF read as hexadecimal is 511.
  EXPECT_EQ(block().get(Nested(TMBusBlock::Events[0], TModuleEvent::CompareValue)), 0x1FF);

  prompt.answers = {true};
  // Row 0 now holds quantity 5, so removing it leaves the Energy script as the only one, at the
  // first place.
  lists->vlStrciptList1->setCurrentItem(lists->vlStrciptList1->topLevelItem(0));
  trigger("caRemoveScript1");
  EXPECT_EQ(prompt.questions.last(), QStringLiteral("Really remove selected script?"));
  EXPECT_EQ(block().bytes[20], 1);
  EXPECT_EQ(block().bytes[21], 1);
  EXPECT_EQ(block().bytes[24], 0);  // the freed record is zeroed
  EXPECT_EQ(block().bytes[102], 1);  // the event on the removed quantity stays
}

// 27 scripts fill the list, so Add is disabled.
TEST_F(MBusPageTest, ListLimitsHoldInsideTheActions) {
  show(mtMBusDevice, [](TModuleBlock& b) { b.bytes[20] = 27; });
  EXPECT_FALSE(act("caAddScript1")->isEnabled());
  int opened = 0;
  SetDialogScript([&](QDialog&) {
    ++opened;
    return int(QDialog::Accepted);
  });
  // addScript checks the limit itself, so it opens no editor even when its action's state is
  // stale.
  lists->addScript();  // even when called while the action lags behind
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(block().bytes[20], 27);

  // A damaged count shows the rows there is room for, with a warning.
  show(mtMBusDevice, [](TModuleBlock& b) { b.bytes[20] = 200; });
  EXPECT_EQ(lists->vlStrciptList1->topLevelItemCount(), 27);
  EXPECT_TRUE(lists->gbScriptList1->title().contains(QStringLiteral("damaged")));
}

TEST_F(MBusPageTest, ModbusScriptsTakeRegistersInTheChosenFormat) {
  show(mtMODBUSReader, [](TModuleBlock& b) { b.bytes[20] = 0; });
  // The format choice lives in the shared context, so every register column and editor follows it.
  reader->cbRegisterFormat2->click();  // hexadecimal
  EXPECT_TRUE(main->context().FormatInteger());
  editorFills([](TfmScriptEditor& ed) {
    // Sixteen exponents from -8 to +7, so index 5 is -8 + 5 = -3.
    EXPECT_EQ(ed.cb10xy2->count(), 16);  // -8 ... +7
    Type(ed.edReg2, QStringLiteral("1F4"));
    ed.cbFormat2->setCurrentIndex(5);
    ed.cb10xy2->setCurrentIndex(5);  // -3
  });
  trigger("caAddMODBUSReaderScript1");
  EXPECT_EQ(captions.last(), QStringLiteral("Add MODBUS script"));
  // In hexadecimal mode "1F4" is read as 500. Byte 23 = 0x55 holds format 5 and exponent index 5,
  // one per nibble.
  EXPECT_EQ(block().get(Nested(TMODBUSReaderBlock::Scripts[0], TMODBUSReaderScript::Register)), 500);
  EXPECT_EQ(block().bytes[23], 0x55);
  EXPECT_EQ(row(reader->vlStrciptList2, 0).value(3), QStringLiteral("01F4"));
  reader->cbRegisterFormat2->click();
  EXPECT_EQ(row(reader->vlStrciptList2, 0).value(3), QStringLiteral("500"));

  show(mtMODBUS, [](TModuleBlock& b) { b.bytes[20] = 0; });
  struct Case {
    const char* count;
    bool taken;
  } cases[] = {{"0", false}, {"128", false}, {"127", true}, {"1", true}};
  for (const Case& c : cases) {
    const TModuleBlock before = block();
    editorFills([&](TfmScriptEditor& ed) {
      Type(ed.edModBusAddr, QStringLiteral("17"));
      Type(ed.edReg3, QStringLiteral("100"));
      Type(ed.edRegCount3, QString::fromLatin1(c.count));
      ed.cbMODBUSReadingFunc->setCurrentIndex(1);
    });
    trigger("caAddMODBUSScript1");
    if (!c.taken) {
      EXPECT_EQ(block(), before) << c.count;
    } else {
      const std::size_t last = block().bytes[20] - 1;
      EXPECT_EQ(block().bytes[21 + last * 4 + 2], 0x80 | std::stoi(c.count)) << c.count;
    }
  }
  EXPECT_EQ(block().bytes[20], 2);
}

// The device type list's contents and the controls shown depend on the type number, so each type
// is set up from scratch with show.
TEST_F(MBusPageTest, TypeSpecificOptionsShowAndStore) {
  // Type 8: its device type list, the Options byte selected; no address.
  show(8, [](TModuleBlock& b) { b.set(TMBusBlock::DeviceType, 2); });
  auto* mb = static_cast<TModuleMBusPage*>(main->moduleEditor()->modulePage(1))->controls();
  // Type 8 offers three device types; DeviceType 2 shows as the third.
  EXPECT_EQ(lists->cbReadingDeviceType->count(), 3);
  EXPECT_EQ(lists->cbReadingDeviceType->currentText(), QStringLiteral("Multical |||/66C"));
  EXPECT_FALSE(shown(mb->edModMBusAddress1));
  EXPECT_FALSE(shown(lists->cbPrimarySearch));
  lists->cbReadingDeviceType->setCurrentIndex(1);
  emit lists->cbReadingDeviceType->activated(1);
  EXPECT_EQ(block().get(TMBusBlock::DeviceType), 1);

  show(23);
  EXPECT_EQ(lists->cbReadingDeviceType->count(), 8);
  EXPECT_TRUE(shown(mb->edModMBusAddress1));

  // Type 29: archive options; "Record count:" only with hours or days, at most 200.
  show(29, [](TModuleBlock& b) { b.set(TMBusBlock::Options, 0x01); });
  EXPECT_TRUE(shown(lists->cbMomentData));
  EXPECT_FALSE(shown(lists->gbEventList1));
  EXPECT_FALSE(lists->edRecordCount->isEnabled());
  lists->cbDaysData->click();
  main->updateActionStates();
  EXPECT_EQ(block().get(TMBusBlock::Options), 0x05);
  EXPECT_TRUE(lists->edRecordCount->isEnabled());
  // 500 is above the limit, so box and block both hold 200.
  Type(lists->edRecordCount, QStringLiteral("500"));
  EXPECT_EQ(lists->edRecordCount->text(), QStringLiteral("200"));
  EXPECT_EQ(block().get(TMBusBlock::RecordCount), 200u);
  EXPECT_FALSE(act("caAddEvent1")->isEnabled());

  // Type 19: "Unite" sets bit 7 of the array index and disables the array list.
  show(19, [](TModuleBlock& b) { b.set(TModuleHead::ArrayIndex, 2); });
  EXPECT_TRUE(shown(lists->cbUniteArray));
  lists->cbUniteArray->click();
  main->updateActionStates();
  EXPECT_EQ(block().get(TModuleHead::ArrayIndex), 0x82);
  EXPECT_FALSE(mb->cbArrayIndex1->isEnabled());

  // Meter list use needs types 1 or 7 and firmware 46 or later.
  show(mtMBusDevice);
  EXPECT_TRUE(shown(lists->cbMBusDeviceList));
  EXPECT_FALSE(lists->cbMBusDeviceList->isEnabled());  // no device firmware known
  main->context().setFirmwareVersionUp46(46);
  main->updateActionStates();
  EXPECT_TRUE(lists->cbMBusDeviceList->isEnabled());
  EXPECT_FALSE(act("caReadMeterList")->isEnabled());  // no link serves it
}

// Each case runs twice. In the replaced pass the whole configuration is swapped while the editor
// is open, and the user's input must land nowhere; the other pass proves that the same input does
// change the block.
TEST_F(MBusPageTest, ARecordReplacedWhileTheEditorIsOpenGetsNothing) {
  // Replies are handled while the editor is open; a read answered meanwhile
  // replaces the record. What the user typed belongs to the old one.
  struct Case {
    unsigned type;
    const char* action;
    std::function<QTreeWidget*()> list;  // the row edited, or none
    std::function<void(TfmScriptEditor&)> fill;
  };
  const Case cases[] = {
      {mtMBusDevice, "caAddScript1", nullptr,
       [](TfmScriptEditor& ed) {
         ed.cbScriptList1->setCurrentIndex(1);
         Keys(ed.edStorage1, QStringLiteral("5"));
       }},
      {mtMBusDevice, "caEditScript1", [this] { return lists->vlStrciptList1; },
       [](TfmScriptEditor& ed) { Keys(ed.edStorage1, QStringLiteral("7")); }},
      {mtMBusDevice, "caAddEvent1", nullptr,
       [](TfmScriptEditor& ed) {
         ed.cbEventType1->setCurrentIndex(3);
         Keys(ed.edValue1, QStringLiteral("300"));
       }},
      {mtMBusDevice, "caEditEvent1", [this] { return lists->vlEventList1; },
       [](TfmScriptEditor& ed) { Keys(ed.edValue1, QStringLiteral("12")); }},
      {mtMODBUSReader, "caAddMODBUSReaderScript1", nullptr,
       [](TfmScriptEditor& ed) { Keys(ed.edReg2, QStringLiteral("500")); }},
      {mtMODBUSReader, "caEditMODBUSReaderScript1", [this] { return reader->vlStrciptList2; },
       [](TfmScriptEditor& ed) { Keys(ed.edReg2, QStringLiteral("501")); }},
      {mtMODBUSReader, "caAddMODBUSReaderEvent1", nullptr,
       [](TfmScriptEditor& ed) { Keys(ed.edValue1, QStringLiteral("9")); }},
      {mtMODBUSReader, "caEditMODBUSReaderEvent1", [this] { return reader->vlEventList2; },
       [](TfmScriptEditor& ed) { Keys(ed.edValue1, QStringLiteral("10")); }},
      {mtMODBUS, "caAddMODBUSScript1", nullptr,
       [](TfmScriptEditor& ed) {
         Keys(ed.edModBusAddr, QStringLiteral("17"));
         Keys(ed.edReg3, QStringLiteral("100"));
         Keys(ed.edRegCount3, QStringLiteral("5"));
       }},
      {mtMODBUS, "caEditMODBUSScript1", [this] { return modbus->vlStrciptList3; },
       [](TfmScriptEditor& ed) { Keys(ed.edRegCount3, QStringLiteral("6")); }},
  };
  unsigned shownType = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    if (c.type != shownType) {
      // The counts are zeroed only when the type changes, so each Edit case works on the row that
      // its Add case's second pass left behind.
      show(c.type, [](TModuleBlock& b) { b.bytes[20] = b.bytes[102] = 0; });
      shownType = c.type;
    }
    // The row is picked again before each pass, so the edit action has a row to act on.
    auto pickRow = [&] {
      if (c.list) c.list()->setCurrentItem(c.list()->topLevelItem(0));
    };
    for (const bool replaced : {true, false}) {
      pickRow();
      const M before = main->context().ModuleConfig();
      M replacement = before;
      TModuleBlock b = replacement.block(1);
      // Address 0x1234 marks the replacement, so any write into it would show in the comparison
      // below.
      b.set(TModuleHead::Address, 0x1234u);
      replacement.setBlock(1, b);
      bool accepted = false;
      editorFills([&](TfmScriptEditor& ed) {
        c.fill(ed);
        if (replaced) {
          // Assigning the configuration, reloading the form and selecting slot 1 again stands for
          // a read reply handled while the editor is open.
          main->context().ModuleConfig() = replacement;
          main->GetModuleConfig(main->context().ModuleConfig());
          main->moduleEditor()->selectSlot(1);
        }
        accepted = true;
      });
      trigger(c.action);
      ASSERT_TRUE(accepted);
      if (replaced) {
        EXPECT_EQ(main->context().ModuleConfig(), replacement);
      } else {
        // The plain pass must change slot 1; if it did not, the replaced pass would prove nothing.
        EXPECT_NE(main->context().ModuleConfig().block(1), before.block(1)) << "the dialog stores nothing: the case shows nothing";
      }
    }
  }
}
