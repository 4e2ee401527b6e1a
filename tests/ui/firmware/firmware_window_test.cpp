// The firmware actions of the main window against simulated devices: the
// question before a flash, the progress window with its time left, the pages
// hidden and the other actions held while a transfer runs, cancel and what
// it says, the compare alone and its explicit install, "Convert file".
#include "ui/firmware/firmware_actions.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "core/firmware/update_file.h"
#include "core/fleet/backup_store.h"
#include "core/link/commands.h"
#include "sim/hid/sim_hid_device.h"
#include "support/app_fixture.h"
#include "support/wait.h"
#include "ui/firmware/bar_window.h"
#include "ui/link/device_list.h"
#include "ui/link/ethernet_session.h"
#include "ui/shell/main_form.h"

using namespace tarn;
using namespace tarn::ui;

namespace {

// Runs the event loop until cond holds (checked every millisecond) or ms
// pass. A transfer takes hundreds of round trips to the in-process device;
// QTest's wait sleeps between its event rounds and would stretch each one.
template <typename Cond>
bool RunUntil(Cond cond, int ms) {
  QEventLoop loop;
  QTimer tick;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (cond() || clock.elapsed() > ms) loop.quit();
  });
  tick.start(1);
  if (!cond()) loop.exec();
  return cond();
}

std::vector<uint8_t> Image(std::size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = uint8_t(i * seed + (i >> 9));
  return v;
}

class FirmwareWindowTest : public test::AppFixture {
 protected:
  void SetUp() override {
    test::AppFixture::SetUp();
    main = std::make_unique<TfmMainForm>();
    main->show();
  }
  void TearDown() override {
    list.reset();
    main.reset();
    test::AppFixture::TearDown();
  }
  // A device on TCP, bound with its records read.
  void connectTcp() {
    sim::SimEndpoints e = sim::SimEndpoints::ephemeral();
    e.discovery = false;
    ASSERT_TRUE(device.start(e, &why)) << why.toStdString();
    main->connectToAddress(device.address().toString(), device.configPort(), QStringLiteral("Pump house"));
    ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);
  }
  sim::SimHidDevice* plugUsb() {
    list = std::make_unique<TfmDeviceList1>(main.get(), &bus);
    sim::SimHidDevice* d = bus.plug(std::make_unique<sim::SimHidDevice>());
    EXPECT_WAIT(d->requestCount(cmdGetRegistration) == 1);
    return d;
  }
  QString updFile(const std::vector<uint8_t>& image) {
    const std::string path = data.file("fw.upd");
    EXPECT_TRUE(WriteUpdateFile(path, image));
    return QString::fromStdString(path);
  }
  QAction* action(const char* name) const { return main->action(QString::fromLatin1(name)); }
  // "Upload and compare" as the user sets it: a click on the enabled item.
  void setCompare(bool on) {
    main->updateActionStates();
    QAction* a = action("caUploadAndCompare1");
    ASSERT_TRUE(a->isEnabled());
    if (a->isChecked() != on) a->trigger();
    ASSERT_EQ(a->isChecked(), on);
  }
  // A menu click: only an action the update pass left enabled can be clicked.
  void click(const char* name) {
    main->updateActionStates();
    QAction* a = action(name);
    EXPECT_TRUE(a->isEnabled()) << name;
    if (a->isEnabled()) a->trigger();
  }
  FirmwareActions* firmware() const { return FirmwareActions::of(main.get()); }
  TfmBarWindow1* bar() const { return firmware()->progressWindow(); }

  QString why;
  sim::SimDevice device;
  sim::SimHidBackend bus;
  std::unique_ptr<TfmMainForm> main;
  std::unique_ptr<TfmDeviceList1> list;
};

}  // namespace

TEST_F(FirmwareWindowTest, UploadToFlashOverTcpAsksShowsProgressAndTimeLeft) {
  connectTcp();
  const auto image = Image(60000, 7);
  setCompare(true);

  // No: nothing is sent, and the file is asked for with its filter.
  prompt.files = {updFile(image)};
  prompt.answers = {false};
  click("caUploadFirmwareToFlash1");
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("Pump house"))) << prompt.questions[0].toStdString();
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("archives will be erased")));
  EXPECT_EQ(prompt.lastFileRequest->title, QStringLiteral("Upload firmware to flash ..."));
  EXPECT_EQ(prompt.lastFileRequest->filter, QStringLiteral("Firmware update files (*.upd)"));
  QTest::qWait(50);
  EXPECT_EQ(device.requestCount(cmdWriteFlashChunk), 0);

  // Yes, on a slow device: the transfer shows itself and holds the rest.
  device.faults().replyDelayMs = 5;
  prompt.answers = {true};
  click("caUploadFirmwareFile1");  // the image is still loaded
  ASSERT_WAIT(bar() && bar()->isVisible() && bar()->caption() == QStringLiteral("Upload firmware to flash ..."));
  EXPECT_TRUE(main->settingsPages()->isHidden());
  main->updateActionStates();
  for (const char* name : {"caLoadDeviceSettings1", "caResetArchives1", "caUploadFirmwareToFlash1", "caConvertFile1",
                           "caDownloadFirmwareFromFlash1"})
    EXPECT_FALSE(action(name)->isEnabled()) << name;
  EXPECT_EQ(bar()->fileNameText(), QStringLiteral("fw.upd"));
  EXPECT_TRUE(bar()->percentText().endsWith(QLatin1Char('%')));
  ASSERT_TRUE(RunUntil([&] { return bar()->timeLeftText().endsWith(QStringLiteral(" s left")); }, 8000));
  ASSERT_TRUE(RunUntil([&] { return bar()->caption() == QStringLiteral("Download and compare firmware..."); }, 8000));
  ASSERT_TRUE(RunUntil([&] { return prompt.messages.contains(QStringLiteral("Device updating, pease wait some time")); }, 10000));
  EXPECT_FALSE(bar()->isVisible());
  EXPECT_FALSE(main->settingsPages()->isHidden());
  main->updateActionStates();
  EXPECT_TRUE(action("caConvertFile1")->isEnabled());
  EXPECT_EQ(device.model().firmware.flash.image(), image);
  EXPECT_EQ(device.model().firmware.installs, 1);
  EXPECT_EQ(device.requestCount(cmdReadFlashChunk), 120);
  EXPECT_EQ(BackupStore(App().paths.ProgramSettingsDir).list(device.model().config.get(TDeviceConfig::ID)).size(), 1u);
}

TEST_F(FirmwareWindowTest, CancelOverUsbSaysWhatIsLeftAndTakesNoLateReply) {
  sim::SimHidDevice* d = plugUsb();
  d->faults().replyDelayMs = 10;
  setCompare(false);
  prompt.files = {updFile(Image(100000, 3))};
  prompt.answers = {true};
  click("caUploadFirmwareToFlash1");
  ASSERT_WAIT(d->requestCount(cmdWriteFlashChunk) == 5);
  EXPECT_EQ(d->requestCount(cmdResetArchives), 1);  // erased first over USB
  bar()->findChild<QPushButton*>(QStringLiteral("btCancel1"))->click();
  ASSERT_WAIT(!prompt.messages.isEmpty());
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("Cancelled by the user."))) << prompt.messages[0].toStdString();
  EXPECT_TRUE(prompt.messages[0].contains(QStringLiteral("erased, with the archives"))) << prompt.messages[0].toStdString();
  EXPECT_FALSE(firmware()->running());
  const int sent = d->requestCount(cmdWriteFlashChunk);
  QTest::qWait(150);  // the reply on its way changes nothing
  EXPECT_EQ(d->requestCount(cmdWriteFlashChunk), sent);
  EXPECT_EQ(d->requestCount(cmdFlashUploadDone), 0);
  EXPECT_EQ(d->model().firmware.installs, 0);
  EXPECT_FALSE(main->settingsPages()->isHidden());
}

TEST_F(FirmwareWindowTest, DirectUploadOfAHexFileOverUsb) {
  sim::SimHidDevice* d = plugUsb();
  const std::string hex = data.file("fw.hex");
  {
    std::ofstream f(hex);
    f << ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
  }
  setCompare(true);
  prompt.files = {QString::fromStdString(hex)};
  prompt.answers = {true};
  click("caUploadHEX1");
  ASSERT_WAIT(prompt.messages.contains(QStringLiteral("Device updating, pease wait some time")));
  std::vector<uint8_t> expect(32, 0xFF);
  for (int i = 0; i < 16; ++i) expect[std::size_t(i)] = uint8_t(i);
  EXPECT_EQ(d->model().firmware.program.image(), expect);
  EXPECT_EQ(d->requestCount(cmdReadFirmwareChunk), 1);
  EXPECT_EQ(d->model().restarts, 1);
  EXPECT_EQ(d->model().firmware.installs, 0);  // the flash is not touched
  EXPECT_EQ(d->requestCount(cmdWriteFlashChunk), 0);

  // A file with a bad record: said, and nothing sent (no uploader started).
  std::ofstream(hex) << ":10000000000102030405060708090A0B0C0D0E0F79\n:00000001FF\n";
  const int starts = d->requestCount(cmdStartUploader);
  prompt.files = {QString::fromStdString(hex)};
  prompt.messages.clear();
  click("caUploadHEX1");
  ASSERT_EQ(prompt.messages.size(), 1);
  EXPECT_TRUE(prompt.messages[0].startsWith(QStringLiteral("Unknown file format.\nline 1: checksum"))) << prompt.messages[0].toStdString();
  QTest::qWait(50);
  EXPECT_EQ(d->requestCount(cmdStartUploader), starts);
}

TEST_F(FirmwareWindowTest, ACompareAloneInstallsOnlyOnYes) {
  connectTcp();
  const std::string hex = data.file("fw.hex");
  std::ofstream(hex) << ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
  std::vector<uint8_t> flash(32, 0xFF);
  for (int i = 0; i < 16; ++i) flash[std::size_t(i)] = uint8_t(i);

  // A difference is reported, and nothing more is asked or sent.
  flash[5] ^= 1;
  device.model().firmware.flash.write(0, flash.data(), flash.size());
  prompt.files = {QString::fromStdString(hex)};
  click("caDownloadFirmwareFromFlash1");
  EXPECT_EQ(prompt.lastFileRequest->title, QStringLiteral("Download and compare firmware"));
  ASSERT_WAIT(!prompt.messages.filter(QStringLiteral("differs at offset 5 (0x000005) from fw.hex")).isEmpty())
      << prompt.messages.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(prompt.questions.isEmpty());

  // Identical: installing is asked; No sends nothing more.
  flash[5] ^= 1;
  device.model().firmware.flash.write(0, flash.data(), flash.size());
  prompt.files = {QString::fromStdString(hex)};
  prompt.answers = {false};
  main->updateActionStates();
  click("caDownloadFirmwareFromFlash1");
  ASSERT_WAIT(prompt.questions.size() == 1);
  EXPECT_TRUE(prompt.questions[0].startsWith(QStringLiteral("The data flash of Pump house"))) << prompt.questions[0].toStdString();
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("is identical with fw.hex")));
  QTest::qWait(50);
  EXPECT_EQ(device.requestCount(cmdFlashUploadDone), 0);
  EXPECT_EQ(device.requestCount(cmdReadFlashChunk), 2);

  // Yes installs the image in the flash, after a backup.
  prompt.files = {QString::fromStdString(hex)};
  prompt.answers = {true};
  main->updateActionStates();
  click("caDownloadFirmwareFromFlash1");
  ASSERT_WAIT(device.model().firmware.installs == 1);
  EXPECT_EQ(device.requestCount(cmdFlashUploadDone), 1);
  EXPECT_EQ(device.model().firmware.program.image(), flash);
}

TEST_F(FirmwareWindowTest, ConvertFileWritesAnUpdateFileOrSaysWhyNot) {
  const std::string hex = data.file("release.hex");
  std::ofstream(hex) << ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
  prompt.files = {QString::fromStdString(hex), QString::fromStdString(data.file("release.upd"))};
  click("caConvertFile1");
  EXPECT_EQ(prompt.lastFileRequest->title, QStringLiteral("Save cripto file"));
  EXPECT_EQ(prompt.lastFileRequest->fileName, QStringLiteral("release.upd"));
  const UpdateRead r = ReadUpdateFile(data.file("release.upd"));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.image->size(), 32u);
  EXPECT_TRUE(prompt.messages.isEmpty());

  prompt.files = {QString::fromStdString(hex), QString::fromStdString(data.file("no/such/folder/x.upd"))};
  click("caConvertFile1");
  ASSERT_EQ(prompt.messages.size(), 1);
  EXPECT_TRUE(prompt.messages[0].startsWith(QStringLiteral("The update file was not written"))) << prompt.messages[0].toStdString();
}

// What a file is follows its name, whatever filter the dialog was left on:
// an update file is unscrambled and checked, a HEX file with a byte-order
// mark is read as HEX, never flashed as its characters.
TEST_F(FirmwareWindowTest, TheFileNameDecidesWhatIsUploaded) {
  sim::SimHidDevice* d = plugUsb();
  setCompare(false);
  const auto image = Image(1200, 5);
  prompt.files = {updFile(image)};
  prompt.filters = {1};  // "Binary files"
  prompt.answers = {true};
  click("caUploadHEX1");
  ASSERT_WAIT(prompt.messages.contains(QStringLiteral("Device updating, pease wait some time")));
  EXPECT_EQ(d->model().firmware.program.image(), image);

  const std::string hex = data.file("bom.hex");
  std::ofstream(hex, std::ios::binary) << "\xEF\xBB\xBF:10000000000102030405060708090A0B0C0D0E0F78\n; \xC3\xA9\n:00000001FF\n";
  std::vector<uint8_t> expect(32, 0xFF);
  for (int i = 0; i < 16; ++i) expect[std::size_t(i)] = uint8_t(i);
  for (int filter : {0, 2}) {  // "HEX files", "Other files"
    SCOPED_TRACE(filter);
    prompt.messages.clear();
    prompt.files = {QString::fromStdString(hex)};
    prompt.filters = {filter};
    prompt.answers = {true};
    main->updateActionStates();
    click("caUploadHEX1");
    ASSERT_WAIT(prompt.messages.contains(QStringLiteral("Device updating, pease wait some time")))
        << prompt.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(d->model().firmware.program.image(), expect);
  }

  // A damaged update file is refused as one, under any filter.
  std::ofstream(data.file("bad.upd"), std::ios::binary) << "not an update file at all";
  const int starts = d->requestCount(cmdStartUploader);
  prompt.messages.clear();
  prompt.files = {QString::fromStdString(data.file("bad.upd"))};
  prompt.filters = {2};
  main->updateActionStates();
  click("caUploadHEX1");
  EXPECT_EQ(prompt.messages, QStringList{QString::fromLatin1(kBadUpdateFile)});
  QTest::qWait(50);
  EXPECT_EQ(d->requestCount(cmdStartUploader), starts);
}

// A direct upload goes into the device's program memory: asked first,
// naming the device and the file; No sends nothing.
TEST_F(FirmwareWindowTest, DirectUploadsAskFirstNamingTheDeviceAndTheFile) {
  sim::SimHidDevice* d = plugUsb();
  const std::string hex = data.file("fw.hex");
  std::ofstream(hex) << ":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n";
  struct Row {
    const char* action;
    QString file;
  };
  const Row rows[] = {{"caUploadHEX1", QString::fromStdString(hex)}, {"caUploadFirmware1", updFile(Image(600, 9))}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.action);
    prompt.questions.clear();
    prompt.files = {r.file};
    prompt.answers = {false};
    main->updateActionStates();
    ASSERT_TRUE(action(r.action)->isEnabled());
    click(r.action);
    ASSERT_EQ(prompt.questions.size(), 1);
    EXPECT_TRUE(prompt.questions[0].contains(QFileInfo(r.file).fileName())) << prompt.questions[0].toStdString();
    EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral(" (USB)"))) << prompt.questions[0].toStdString();
    QTest::qWait(50);
    EXPECT_EQ(d->requestCount(cmdStartUploader), 0);
    EXPECT_EQ(d->requestCount(cmdWriteFirmwareChunk), 0);
  }
  prompt.files = {QString::fromStdString(hex)};
  prompt.answers = {true};
  setCompare(false);
  main->updateActionStates();
  click("caUploadHEX1");
  ASSERT_WAIT(prompt.messages.contains(QStringLiteral("Device updating, pease wait some time")));
  EXPECT_EQ(d->requestCount(cmdWriteFirmwareChunk), 1);
}

// The link going away in the middle of a direct upload reaches the firmware
// actions: the progress window goes, the pages come back, and it is said.
TEST_F(FirmwareWindowTest, LosingTheLinkDuringADirectUploadEndsIt) {
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler old = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) warnings << text;
  });
  sim::SimHidDevice* d = plugUsb();
  d->faults().replyDelayMs = 5;
  setCompare(false);
  prompt.files = {updFile(Image(100000, 3))};
  prompt.answers = {true};
  click("caUploadFirmware1");
  ASSERT_WAIT(d->requestCount(cmdWriteFirmwareChunk) >= 3);
  ASSERT_TRUE(firmware()->running());
  bus.unplug(d);
  ASSERT_WAIT(!prompt.messages.filter(QStringLiteral("lost")).isEmpty()) << prompt.messages.join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(firmware()->running());
  EXPECT_FALSE(bar()->isVisible());
  EXPECT_FALSE(main->settingsPages()->isHidden());
  qInstallMessageHandler(old);
  EXPECT_TRUE(warnings.filter(QStringLiteral("nique")).isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FirmwareWindowTest, UploadAndCompareIsASettingTheUserSwitchesAtAnyTime) {
  connectTcp();
  QAction* compare = action("caUploadAndCompare1");
  ASSERT_FALSE(compare->isChecked());
  click("caUploadAndCompare1");
  EXPECT_TRUE(compare->isChecked());
  EXPECT_TRUE(App().settings.readBool("UploadCompare", false));

  // During a transfer it stays a setting the user may switch; the running
  // upload keeps the choice it started with (a compare).
  device.faults().replyDelayMs = 20;
  prompt.files = {updFile(Image(3000, 5))};
  prompt.answers = {true};
  main->updateActionStates();
  ASSERT_TRUE(action("caUploadFirmwareToFlash1")->isEnabled());
  click("caUploadFirmwareToFlash1");
  ASSERT_WAIT(firmware()->running());
  click("caUploadAndCompare1");
  EXPECT_FALSE(compare->isChecked());
  EXPECT_FALSE(App().settings.readBool("UploadCompare", true));
  ASSERT_TRUE(RunUntil([&] { return !firmware()->running(); }, 10000));
  const int reads = device.requestCount(cmdReadFlashChunk);
  EXPECT_GT(reads, 0);

  // The next upload follows the setting: no compare. (The device restarted
  // after installing and closed the connection: connect again.)
  device.faults().replyDelayMs = 0;
  ASSERT_WAIT(main->context().ppFullModuleConfig() == nullptr);
  main->connectToAddress(device.address().toString(), device.configPort(), QStringLiteral("Pump house"));
  ASSERT_WAIT(main->context().ppFullModuleConfig() != nullptr);
  prompt.files = {updFile(Image(3000, 6))};
  prompt.answers = {true};
  main->updateActionStates();
  ASSERT_TRUE(action("caUploadFirmwareToFlash1")->isEnabled());
  click("caUploadFirmwareToFlash1");
  ASSERT_TRUE(RunUntil([&] { return !firmware()->running(); }, 10000));
  EXPECT_EQ(device.model().firmware.installs, 2);
  EXPECT_EQ(device.requestCount(cmdReadFlashChunk), reads);

  // A new window reads the setting back.
  main.reset();
  main = std::make_unique<TfmMainForm>();
  EXPECT_FALSE(main->action(QStringLiteral("caUploadAndCompare1"))->isChecked());
  App().settings.writeBool("UploadCompare", true);
  main.reset();
  main = std::make_unique<TfmMainForm>();
  EXPECT_TRUE(main->action(QStringLiteral("caUploadAndCompare1"))->isChecked());
}

// Closing while firmware travels says what breaking off leaves on the
// device: nothing for a compare, part of an image for an upload.
TEST_F(FirmwareWindowTest, ClosingDuringAFirmwareTransferSaysWhatItLeavesOnTheDevice) {
  connectTcp();
  const auto image = Image(20000, 4);
  device.model().firmware.flash.write(0, image.data(), image.size());
  device.faults().replyDelayMs = 20;
  prompt.files = {updFile(image)};
  click("caDownloadFirmwareFromFlash1");
  ASSERT_WAIT(device.requestCount(cmdReadFlashChunk) >= 2);
  ASSERT_TRUE(firmware()->running());
  prompt.answers = {false};
  EXPECT_FALSE(main->close());
  ASSERT_EQ(prompt.questions.size(), 1);
  EXPECT_TRUE(prompt.questions[0].contains(QStringLiteral("Nothing was changed on the device."))) << prompt.questions[0].toStdString();
  EXPECT_FALSE(prompt.questions[0].contains(QStringLiteral("half-written"))) << prompt.questions[0].toStdString();
  ASSERT_TRUE(RunUntil([&] { return !firmware()->running(); }, 20000));

  prompt.questions.clear();
  prompt.files = {updFile(Image(20000, 5))};
  prompt.answers = {true};
  click("caUploadFirmwareToFlash1");
  ASSERT_WAIT(device.requestCount(cmdWriteFlashChunk) >= 2);
  prompt.answers = {false};
  EXPECT_FALSE(main->close());
  ASSERT_EQ(prompt.questions.size(), 2);
  EXPECT_TRUE(prompt.questions[1].contains(QStringLiteral("holds part of the new image"))) << prompt.questions[1].toStdString();
  device.faults().replyDelayMs = 0;
  ASSERT_TRUE(RunUntil([&] { return !firmware()->running(); }, 20000));
}
