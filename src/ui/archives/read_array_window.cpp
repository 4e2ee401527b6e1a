/*
 * Lets the user open one device over its own TTarnEther link, send it requests (read an archive
 * array, read or write the module configuration, start a module scan or a reboot, set T4 or the
 * clock, delete arrays, switch outputs) and see the replies. Signals from the link drive the
 * window: connecting and disconnecting re-run updateControls, and packetArrived handles each reply
 * by its function code. All texts go through DeferredMessages, which is driven by a 10 ms
 * single-shot timer. The address history and port are loaded from the settings at construction and
 * saved when the window closes.
 */
#include "ui/archives/read_array_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>

#include "core/archives/tarn_system.h"
#include "ui/archives/archive_window.h"
#include "ui/base/app_context.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

namespace {
// Settings sections: the first holds the recent address list, the second the "Port" value.
const char kAddrSection[] = "TarnTCPAddr1";
const char kPortSection[] = "TarnTCPPort1";
}  // namespace

TfmReadArray1::TfmReadArray1(QWidget* parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("fmReadArray1"));
  setWindowTitle(QStringLiteral("Read array"));
  // The window is destroyed on close, so closeEvent is the last chance to save the settings and
  // close the link.
  setAttribute(Qt::WA_DeleteOnClose);
  TarnEther_ = new net::TTarnEther(this);
  messageTimer_.setSingleShot(true);
  messageTimer_.setInterval(10);
  messages_ = new DeferredMessages(messageTimer_, this);
  // build must come first, because the settings lines below fill cbAddress_ and edPort_, which it
  // creates.
  build();

  const Settings& s = App().settings;
  recent_ = s.LoadRecentList(kAddrSection);
  for (const std::string& a : recent_) cbAddress_->addItem(Qs(a));
  // With no saved history a placeholder address is added, so index 0 always exists for
  // setCurrentIndex.
  if (recent_.empty()) cbAddress_->addItem(QStringLiteral("0.0.0.0"));
  cbAddress_->setCurrentIndex(0);
  // The port falls back to 37777 when the settings hold no value.
  edPort_->setText(Qs(s.ReadSectionValue(kPortSection, "Port", "37777")));

  net::TTarnEther* link = TarnEther_;
  connect(link, &net::TTarnEther::connected, this, &TfmReadArray1::updateControls);
  // After a disconnect the polled module states are out of date, so the labels go back to "Off".
  connect(link, &net::TTarnEther::disconnected, this, [this] {
    showModulesOff();
    updateControls();
  });
  connect(link, &net::TTarnEther::connectFailed, this, [this](const QString& why) {
    messages_->post(QStringLiteral("%1: %2").arg(deviceName(), why), MessageKind::Error);
  });
  connect(link, &net::TTarnEther::linkLost, this,
          [this](const QString& why) { messages_->post(why, MessageKind::Error); });
  connect(link, &net::TTarnEther::recordCount, this,
          [this](int n) { lbCount_->setText(QStringLiteral("Receiced record count: %1").arg(n)); });
  connect(link, &net::TTarnEther::readingFinished, this, [this](bool ok, const QString& text) {
    // The final count is read from the link's ReadIndex, not taken from the last recordCount
    // signal.
    lbCount_->setText(QStringLiteral("Receiced record count: %1").arg(TarnEther_->ReadIndex));
    messages_->post(text, ok ? MessageKind::Information : MessageKind::Warning);
    updateControls();
  });
  connect(link, &net::TTarnEther::requestTimedOut, this,
          [this](const QString& text) { messages_->post(text, MessageKind::Warning); });
  connect(link, &net::TTarnEther::packetReceived, this, &TfmReadArray1::packetArrived);

  showModulesOff();
  updateControls();
  // adjustSize runs before centring so that rect() has the laid-out size; with no primary screen
  // the window is not moved.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    adjustSize();
    move(screen->availableGeometry().center() - rect().center());
  }
}

TfmReadArray1::~TfmReadArray1() = default;

void TfmReadArray1::build() {
  auto* g = new QGridLayout(this);
  int row = 0;
  // Sets objectName and returns a QWidget*, so each call below casts back to the concrete type.
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };
  cbAddress_ = static_cast<QComboBox*>(named(new QComboBox(this), "cbAddress"));
  cbAddress_->setEditable(true);
  edPort_ = static_cast<QLineEdit*>(named(new QLineEdit(this), "edPort"));
  edPort_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edPort_));
  // A port above 65535 is taken modulo 65535 as it is typed.
  connect(edPort_, &QLineEdit::textEdited, this, [this](const QString& t) {
    bool ok = false;
    const qulonglong v = t.toULongLong(&ok);
    // Example: typing 70000 gives 70000 % 65535 = 4465, and 131070 gives 0, which connectClicked
    // rejects. 65535 itself stays. Text too large for toULongLong fails to parse and is left
    // alone.
    if (ok && v > 65535) edPort_->setText(QString::number(v % 65535));
  });
  edPassword_ = static_cast<QLineEdit*>(named(new QLineEdit(this), "edPassword"));
  edPassword_->setEchoMode(QLineEdit::Password);
  edPassword_->setMaxLength(7);
  // At most seven digits, so the largest value, 9999999, fits the uint32_t Password.
  edPassword_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,7}")), edPassword_));
  connect(edPassword_, &QLineEdit::textChanged, this, [this](const QString& t) {
    // An empty field parses as 0. Every edit also copies the value to the link, which keeps both
    // passwords equal.
    Password = t.toUInt();
    TarnEther_->Password = Password;
  });
  btConnect_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Connect"), this), "btConnect"));
  btConnect_->setDefault(true);
  btDisconnect_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Disconnect"), this), "btDisconnect"));
  g->addWidget(new QLabel(QStringLiteral("Address:"), this), row, 0);
  g->addWidget(cbAddress_, row, 1);
  g->addWidget(new QLabel(QStringLiteral("Remote port:"), this), row, 2);
  g->addWidget(edPort_, row++, 3);
  g->addWidget(new QLabel(QStringLiteral("Password:"), this), row, 0);
  g->addWidget(edPassword_, row, 1);
  g->addWidget(btConnect_, row, 2);
  g->addWidget(btDisconnect_, row++, 3);

  cbArray_ = static_cast<QComboBox*>(named(new QComboBox(this), "cbArray"));
  // The item index, 0 to 3, is passed as the array number to readArray.
  for (int a = 0; a < 4; ++a) cbArray_->addItem(QStringLiteral("Array %1").arg(a));
  chTarnSystem_ = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("Read arrays as \"Tarn System\""), this), "chTarnSystem"));
  btRead_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Read array"), this), "btReadArray"));
  lbCount_ = static_cast<QLabel*>(named(new QLabel(this), "lbCount"));
  g->addWidget(cbArray_, row, 0);
  g->addWidget(chTarnSystem_, row, 1);
  g->addWidget(btRead_, row, 2);
  g->addWidget(lbCount_, row++, 3);

  btReadConfig_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Read configuration"), this), "btReadConfig"));
  btWriteConfig_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Write configuration"), this), "btWriteConfig"));
  btClock_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Set date and time"), this), "btSetClock"));
  btDelete_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Delete arrays"), this), "btDeleteArrays"));
  g->addWidget(btReadConfig_, row, 0);
  g->addWidget(btWriteConfig_, row, 1);
  g->addWidget(btClock_, row, 2);
  g->addWidget(btDelete_, row++, 3);

  cbModule_ = static_cast<QComboBox*>(named(new QComboBox(this), "cbModule"));
  for (int m = 0; m < 6; ++m) cbModule_->addItem(QStringLiteral("Start scan module %1").arg(m));
  // Items 0 to 5 start scans of those modules; item 6 is the reboot that executeClicked checks
  // for.
  cbModule_->addItem(QStringLiteral("Reboot device"));
  btExecute_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Execute"), this), "btExecute"));
  edT4_ = static_cast<QLineEdit*>(named(new QLineEdit(QStringLiteral("10"), this), "edT4"));
  // A comma is accepted because t4Clicked turns it into a dot before parsing.
  edT4_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), edT4_));
  btT4_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("QVU-4 T4 update"), this), "btT4"));
  g->addWidget(cbModule_, row, 0);
  g->addWidget(btExecute_, row, 1);
  g->addWidget(edT4_, row, 2);
  g->addWidget(btT4_, row++, 3);

  const char* ioNames[] = {"OUT1", "OUT2", "IN1", "IN2"};
  for (int i = 0; i < 4; ++i) {
    io_[i] = new QCheckBox(QString::fromLatin1(ioNames[i]), this);
    io_[i]->setObjectName(QStringLiteral("ch%1").arg(QString::fromLatin1(ioNames[i])));
    g->addWidget(io_[i], row, i);
    // Only a click sends: a reply that sets the boxes does not.
    connect(io_[i], &QCheckBox::clicked, this, &TfmReadArray1::outputsClicked);
  }
  ++row;
  for (int m = 0; m < 6; ++m) {
    modules_[m] = new QLabel(this);
    modules_[m]->setObjectName(QStringLiteral("lbModule%1").arg(m));
    // Two modules per row: module m goes to row + m/2, with its caption in column (m%2)*2 and its
    // label beside it. For example, module 3 goes to row + 1, columns 2 and 3.
    g->addWidget(new QLabel(QStringLiteral("Module %1:").arg(m), this), row + m / 2, (m % 2) * 2);
    g->addWidget(modules_[m], row + m / 2, (m % 2) * 2 + 1);
  }

  connect(btConnect_, &QPushButton::clicked, this, &TfmReadArray1::connectClicked);
  connect(btDisconnect_, &QPushButton::clicked, this, [this] { TarnEther_->close(); });
  connect(btRead_, &QPushButton::clicked, this, &TfmReadArray1::readArrayClicked);
  // The reply to this request comes back through packetArrived, which re-runs updateControls so
  // Write configuration can follow ConfigOK.
  connect(btReadConfig_, &QPushButton::clicked, this, [this] { send(kTarnModuleConfig, TarnReadConfigBody()); });
  connect(btWriteConfig_, &QPushButton::clicked, this, &TfmReadArray1::writeConfigClicked);
  connect(btExecute_, &QPushButton::clicked, this, &TfmReadArray1::executeClicked);
  connect(btT4_, &QPushButton::clicked, this, &TfmReadArray1::t4Clicked);
  connect(btClock_, &QPushButton::clicked, this, &TfmReadArray1::setClockClicked);
  connect(btDelete_, &QPushButton::clicked, this, &TfmReadArray1::deleteClicked);
}

// The address, port and Connect are usable only while the link is inactive, and every request
// control only while it is active. Writing also needs a configuration the link has marked
// ConfigOK. The password field is never disabled.
void TfmReadArray1::updateControls() {
  const bool on = TarnEther_->isActive();
  cbAddress_->setEnabled(!on);
  edPort_->setEnabled(!on);
  btConnect_->setEnabled(!on);
  btDisconnect_->setEnabled(on);
  for (QWidget* w : std::initializer_list<QWidget*>{cbArray_, chTarnSystem_, btRead_, btReadConfig_, cbModule_, btExecute_,
                                                    edT4_, btT4_, btClock_, btDelete_})
    w->setEnabled(on);
  for (QCheckBox* c : io_) c->setEnabled(on);
  btWriteConfig_->setEnabled(on && TarnEther_->ConfigOK);
}

QString TfmReadArray1::deviceName() const { return QStringLiteral("%1:%2").arg(cbAddress_->currentText(), edPort_->text()); }

void TfmReadArray1::showModulesOff() {
  for (QLabel* l : modules_) l->setText(QStringLiteral("Off"));
}

void TfmReadArray1::connectClicked() {
  const QString host = cbAddress_->currentText().trimmed();
  const uint port = edPort_->text().toUInt();
  // Empty port text parses as 0 and is rejected here, like 0 itself. Values above 65535 cannot fit
  // quint16.
  if (host.isEmpty() || port == 0 || port > 65535) {
    messages_->post(QStringLiteral("Enter the device's address and port."), MessageKind::Warning);
    return;
  }
  // The range check above means this cast never truncates.
  TarnEther_->open(host, static_cast<quint16>(port));
}

void TfmReadArray1::send(uint16_t function, const std::vector<uint8_t>& body) {
  // A request that does not go out is only reported; nothing retries it.
  if (!TarnEther_->sendRequest(function, body))
    messages_->post(QStringLiteral("%1: the request did not go out.").arg(deviceName()), MessageKind::Warning);
}

void TfmReadArray1::readArrayClicked() {
  // A second click while a read is running is ignored.
  if (TarnEther_->reading()) return;
  if (TfmArchiveWindow* w = TfmArchiveWindow::instance()) w->newReadStarted();
  // The parent is captured by value because the record callback runs later. Each record is handed
  // to the archive window obtained through open(owner), and FillArray's result is returned to
  // readArray. The callback ignores its size_t argument.
  QWidget* owner = parentWidget();
  const bool started = TarnEther_->readArray(
      cbArray_->currentIndex(), chTarnSystem_->isChecked(),
      [owner](const std::vector<uint8_t>& record, std::size_t, uint32_t deviceId) {
        return TfmArchiveWindow::open(owner)->FillArray(record, deviceId);
      });
  // The count label is reset only when the read really starts; otherwise the link is reported as
  // busy.
  if (started) lbCount_->setText(QStringLiteral("Receiced record count: 0"));
  else messages_->post(QStringLiteral("%1 is busy; the array is not read.").arg(deviceName()), MessageKind::Warning);
}

void TfmReadArray1::executeClicked() {
  const int index = cbModule_->currentIndex();
  // Index 6 is the reboot entry. The combo is set back to the first scan entry before the question
  // is asked, so the reboot is not left selected. A reboot is sent as code 255, a scan as the
  // module index 0 to 5.
  if (index == 6) {
    cbModule_->setCurrentIndex(0);
    if (!Prompt().ask(QStringLiteral("Really reboot %1?").arg(deviceName()), MessageKind::Warning)) return;
    send(kTarnExecute, TarnExecuteBody(255));
    return;
  }
  send(kTarnExecute, TarnExecuteBody(static_cast<uint8_t>(index)));
}

void TfmReadArray1::t4Clicked() {
  QString t = edT4_->text();
  // For example, "10,5" becomes "10.5" and parses as 10.5. If TarnT4Body returns no body, the user
  // gets the same warning as for text that does not parse.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double v = t.toDouble(&ok);
  const auto body = ok ? TarnT4Body(v) : std::nullopt;
  if (!body) {
    messages_->post(QStringLiteral("%1 is not a T4 value.").arg(edT4_->text()), MessageKind::Warning);
    return;
  }
  send(kTarnExecute, *body);
}

void TfmReadArray1::setClockClicked() {
  // The local date and time are sent field by field.
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  const QTime t = now.time();
  send(kTarnSetClock, TarnSetClockBody({d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()}));
}

void TfmReadArray1::deleteClicked() {
  if (!Prompt().ask(QStringLiteral("Really delete all arrays of %1?").arg(deviceName()), MessageKind::Warning)) return;
  send(kTarnDeleteArrays, TarnDeleteArraysBody());
}

void TfmReadArray1::writeConfigClicked() {
  // The ConfigOK check is repeated here as well as in updateControls. The body is the ModuleConfig
  // that the link holds.
  if (!TarnEther_->ConfigOK) return;
  if (!Prompt().ask(QStringLiteral("Write the module configuration to %1?").arg(deviceName()), MessageKind::Warning))
    return;
  send(kTarnModuleConfig, TarnWriteConfigBody(TarnEther_->ModuleConfig));
}

// Only OUT1 and OUT2 are sent. Clicking an IN box also sends the current output states.
void TfmReadArray1::outputsClicked() { send(kTarnOutputs, TarnOutputsBody(io_[0]->isChecked(), io_[1]->isChecked())); }

void TfmReadArray1::packetArrived(const TarnPacket& p) {
  switch (p.function) {
    case kTarnModuleConfig:
      // The link's ConfigOK may have changed, so the enabled states are recomputed.
      updateControls();
      return;
    case kTarnExecute: {
      const std::string text = TarnExecuteText(p.body);
      if (!text.empty()) messages_->post(Qs(text));
      return;
    }
    case kTarnSlavesFound: {
      const std::vector<int32_t> states = TarnModuleStates(p.body);
      // Modules beyond the states in the reply show "Off"; for example, with 4 states, modules 4
      // and 5 are Off.
      for (std::size_t m = 0; m < modules_.size(); ++m)
        modules_[m]->setText(m < states.size() ? Qs(TarnModuleStateText(states[m])) : QStringLiteral("Off"));
      return;
    }
    case kTarnOutputs:
      // A reply that does not parse leaves the boxes as they were.
      if (const auto io = TarnIoReply(p.body)) {
        io_[0]->setChecked(io->out1);
        io_[1]->setChecked(io->out2);
        io_[2]->setChecked(io->in1);
        io_[3]->setChecked(io->in2);
      }
      return;
    default: {
      // Any other code is turned into text; a bad CRC or a wrong length is shown as an error,
      // everything else as information.
      const std::string text = TarnReplyText(p.function);
      if (!text.empty())
        messages_->post(Qs(text), p.function == kTarnBadCrc || p.function == kTarnWrongLength ? MessageKind::Error
                                                                                              : MessageKind::Information);
    }
  }
}

void TfmReadArray1::closeEvent(QCloseEvent* e) {
  const Settings& s = App().settings;
  // The trimmed address is saved through the recent list, and the port is saved as the text typed.
  s.SaveRecentList(kAddrSection, Us(cbAddress_->currentText().trimmed()), recent_);
  s.WriteSectionValue(kPortSection, "Port", Us(edPort_->text()));
  TarnEther_->close();
  QWidget::closeEvent(e);
}

}  // namespace tarn::ui
