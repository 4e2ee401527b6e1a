/*
 * A network test window with a TCP client, a UDP socket and a TCP server (center_). The text in
 * the send box is sent periodically, and all traffic shows in one pane coloured by direction.
 * Socket signals, timer ticks and the server's traceLine and traffic signals all end in FillEdit
 * or FillText. updateControls ties the enabled controls and the TCP send timer to the socket
 * states, and it runs after each state change. Settings are loaded in the constructor after build,
 * because they fill its widgets. They are saved in the destructor before the signals are cut.
 */
#include "ui/tools/test_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QVBoxLayout>

#include "core/shell/settings.h"
#include "core/shell/test_window_rules.h"
#include "ui/archives/archive_window.h"
#include "ui/base/app_context.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

namespace {

// One item per entry of kTestPeriodsMs, so a combo box index maps straight to TestPeriodMs(index).
QStringList PeriodItems() {
  QStringList l;
  for (int ms : kTestPeriodsMs) l << QStringLiteral("%1 ms").arg(ms);
  return l;
}

// Accepts only digits, at most maxDigits of them, and allows an empty box.
QLineEdit* Digits(const QString& text, int maxDigits, QWidget* parent) {
  auto* e = new QLineEdit(text, parent);
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maxDigits)), e));
  return e;
}

void LoadHistory(QComboBox* box, const char* section) {
  const std::vector<std::string> items = App().settings.LoadRecentList(section);
  for (const std::string& i : items) box->addItem(Qs(i));
  box->setEditText(items.empty() ? QStringLiteral("0.0.0.0") : Qs(items.front()));
}

// Stores every item together with the trimmed current text, which SaveRecentList receives as the
// entry being used.
void SaveHistory(QComboBox* box, const char* section) {
  std::vector<std::string> items;
  for (int i = 0; i < box->count(); ++i) items.push_back(Us(box->itemText(i)));
  App().settings.SaveRecentList(section, Us(box->currentText().trimmed()), items);
}

}  // namespace

TTestWindow1::TTestWindow1(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TTestWindow1"));
  setWindowTitle(QStringLiteral("Test window"));
  tcp_ = new QTcpSocket(this);
  udp_ = new QUdpSocket(this);
  build();
  loadSettings();

  // Reads at most 1001 bytes for each readyRead signal as received data (direction 0). Errors show
  // as direction 2, black text holding the numeric error code.
  connect(tcp_, &QTcpSocket::readyRead, this, [this] { FillEdit(0, tcp_->read(1001)); });
  connect(tcp_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
    FillEdit(2, QStringLiteral("TCP error %1").arg(int(e)).toLatin1());
  });
  connect(tcp_, &QAbstractSocket::stateChanged, this, &TTestWindow1::updateControls);
  connect(udp_, &QUdpSocket::readyRead, this, [this] {
    while (udp_->hasPendingDatagrams()) {
      const QNetworkDatagram d = udp_->receiveDatagram(65536);
      const QByteArray data = d.data();
      // Empty datagrams and those over 1500 bytes are skipped. The sender of a shown datagram
      // fills the address box, so the next send goes back to it.
      if (data.isEmpty() || data.size() > 1500) continue;  // not a packet this tool shows
      udpAddress_->setEditText(d.senderAddress().toString());
      FillEdit(0, data);
    }
  });
  // The TCP timer repeats but is started only by updateControls once connected. The UDP timer runs
  // for the window's whole life: sendUdp returns at once unless the socket is bound, and it sets
  // the interval to the chosen period after each send.
  tcpTimer_.setSingleShot(false);
  connect(&tcpTimer_, &QTimer::timeout, this, &TTestWindow1::sendTcp);
  udpTimer_.setInterval(500);
  connect(&udpTimer_, &QTimer::timeout, this, &TTestWindow1::sendUdp);
  udpTimer_.start();

  // The password field is applied to the server before it is ever activated. Each record the
  // server reports is passed to the archive window opened under this window's top-level window,
  // and FillArray's result is returned.
  center_.setPassword(Password);
  center_.recordSink = [this](const std::vector<uint8_t>& record, std::size_t, uint32_t id) {
    return TfmArchiveWindow::open(this->window())->FillArray(record, id);
  };
  connect(&center_, &net::TEtherMessageCenter::traceLine, this, &TTestWindow1::FillText);
  connect(&center_, &net::TEtherMessageCenter::traffic, this, [this](int dir, const QByteArray& b) { FillEdit(dir, b); });

  setMinimumSize(525, 617);
  // Placed 20 px in from the top-right corner of the work area. The height is at most 700 and at
  // most the work area height less 40.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    resize(600, std::min(700, area.height() - 40));
    move(area.right() - width() - 20, area.top() + 20);
  }
  updateControls();
}

TTestWindow1::~TTestWindow1() {
  // Settings are saved first, while every widget they read from still exists.
  saveSettings();
  // The sockets are destroyed after this window's own part: none of their
  // signals may reach it any more.
  tcpTimer_.stop();
  udpTimer_.stop();
  // Cuts every connection from the sockets and the server to this window, then stops the server.
  tcp_->disconnect(this);
  udp_->disconnect(this);
  center_.disconnect(this);
  center_.Deactivate();
}

void TTestWindow1::build() {
  auto* layout = new QVBoxLayout(this);
  auto named = [](QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
  };

  auto* tcpBox = new QGroupBox(QStringLiteral("TCP client"), this);
  auto* tcpForm = new QHBoxLayout(tcpBox);
  tcpAddress_ = static_cast<QComboBox*>(named(new QComboBox(tcpBox), "cbTCPAddress1"));
  tcpAddress_->setEditable(true);
  tcpPort_ = static_cast<QLineEdit*>(named(Digits(QStringLiteral("37771"), 5, tcpBox), "edTCPPort1"));
  tcpPeriod_ = static_cast<QComboBox*>(named(new QComboBox(tcpBox), "cbTCPPeriod1"));
  tcpPeriod_->addItems(PeriodItems());
  connect_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("&Connect"), tcpBox), "btConnect1"));
  disconnect_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("&Disconnect"), tcpBox), "btDisconnect1"));
  tcpForm->addWidget(new QLabel(QStringLiteral("&Address"), tcpBox));
  tcpForm->addWidget(tcpAddress_, 1);
  tcpForm->addWidget(new QLabel(QStringLiteral("Remote &Port"), tcpBox));
  tcpForm->addWidget(tcpPort_);
  tcpForm->addWidget(new QLabel(QStringLiteral("pe&riod msec. "), tcpBox));
  tcpForm->addWidget(tcpPeriod_);
  tcpForm->addWidget(connect_);
  tcpForm->addWidget(disconnect_);
  layout->addWidget(tcpBox);

  auto* udpBox = new QGroupBox(QStringLiteral("UDP"), this);
  auto* udpForm = new QHBoxLayout(udpBox);
  broadcast_ = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("Broadcast"), udpBox), "cbBroadcast1"));
  udpAddress_ = static_cast<QComboBox*>(named(new QComboBox(udpBox), "cbUDPAddress1"));
  udpAddress_->setEditable(true);
  udpRemotePort_ = static_cast<QLineEdit*>(named(Digits(QStringLiteral("37772"), 5, udpBox), "edUDPRemotePort1"));
  udpLocalPort_ = static_cast<QLineEdit*>(named(Digits(QStringLiteral("37773"), 5, udpBox), "edUDPLocalPort1"));
  udpPeriod_ = static_cast<QComboBox*>(named(new QComboBox(udpBox), "cbUDPPeriod1"));
  udpPeriod_->addItems(PeriodItems());
  udpStart_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Start"), udpBox), "btUDPStart1"));
  udpStop_ = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Stop"), udpBox), "btUDPStop1"));
  udpForm->addWidget(broadcast_);
  udpForm->addWidget(new QLabel(QStringLiteral("Address"), udpBox));
  udpForm->addWidget(udpAddress_, 1);
  udpForm->addWidget(new QLabel(QStringLiteral("Remote Port"), udpBox));
  udpForm->addWidget(udpRemotePort_);
  udpForm->addWidget(new QLabel(QStringLiteral("Local Port"), udpBox));
  udpForm->addWidget(udpLocalPort_);
  udpForm->addWidget(new QLabel(QStringLiteral("period msec. "), udpBox));
  udpForm->addWidget(udpPeriod_);
  udpForm->addWidget(udpStart_);
  udpForm->addWidget(udpStop_);
  layout->addWidget(udpBox);

  auto* serverBox = new QGroupBox(QStringLiteral("TCP server"), this);
  auto* serverForm = new QHBoxLayout(serverBox);
  serverPort_ = static_cast<QLineEdit*>(named(Digits(QStringLiteral("37775"), 5, serverBox), "edServerPort1"));
  active_ = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("Active"), serverBox), "cbActive1"));
  closeSocket_ = static_cast<QCheckBox*>(
      named(new QCheckBox(QStringLiteral("Close socket when end read"), serverBox), "cbCloseSocket1"));
  // The server password takes up to 7 digits and is hidden as it is typed.
  password_ = static_cast<QLineEdit*>(named(Digits(QString(), 7, serverBox), "edPassword1"));
  password_->setEchoMode(QLineEdit::Password);
  serverForm->addWidget(new QLabel(QStringLiteral("Port"), serverBox));
  serverForm->addWidget(serverPort_);
  serverForm->addWidget(active_);
  serverForm->addWidget(closeSocket_);
  serverForm->addWidget(new QLabel(QStringLiteral("&Password:"), serverBox));
  serverForm->addWidget(password_);
  layout->addWidget(serverBox);

  auto* bar = new QHBoxLayout;
  protocol_ = static_cast<QComboBox*>(named(new QComboBox(this), "cbProtocol1"));
  for (const TestSample& s : TestSamples()) protocol_->addItem(QString::fromLatin1(s.name));
  hex_ = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("HEX"), this), "cbHEX1"));
  hex_->setChecked(true);
  stop_ = static_cast<QCheckBox*>(named(new QCheckBox(QStringLiteral("Stop"), this), "cbStop1"));
  auto* clear = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("&Clear"), this), "btClear1"));
  bar->addWidget(new QLabel(QStringLiteral("Default protocol"), this));
  bar->addWidget(protocol_, 1);
  bar->addWidget(hex_);
  bar->addWidget(stop_);
  bar->addWidget(clear);
  layout->addLayout(bar);

  auto* split = new QSplitter(Qt::Vertical, this);
  send_ = static_cast<QPlainTextEdit*>(named(new QPlainTextEdit(split), "reSend1"));
  pane_ = static_cast<QPlainTextEdit*>(named(new QPlainTextEdit(split), "reTraffic1"));
  pane_->setReadOnly(true);
  pane_->setMaximumBlockCount(50000);
  for (QPlainTextEdit* e : {send_, pane_}) e->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  send_->installEventFilter(this);
  layout->addWidget(split, 1);

  // Picking a protocol sets the HEX box from its sample and replaces the send text. An index
  // outside the sample list, such as -1 for an emptied box, is ignored.
  QObject::connect(protocol_, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i < 0 || std::size_t(i) >= TestSamples().size()) return;
    const TestSample& s = TestSamples()[std::size_t(i)];
    hex_->setChecked(s.hex);
    send_->setPlainText(QString::fromLatin1(s.text));
  });
  QObject::connect(clear, &QPushButton::clicked, pane_, &QPlainTextEdit::clear);
  // abort() drops any earlier connection at once, so one click never leaves two attempts. A port
  // of 0 does nothing and shows no message.
  QObject::connect(connect_, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const quint16 port = quint16(tcpPort_->text().toUInt(&ok));
    if (!ok || port == 0) return;  // a port that is no number stops the connect
    tcp_->abort();
    tcp_->connectToHost(tcpAddress_->currentText().trimmed(), port);
  });
  QObject::connect(disconnect_, &QPushButton::clicked, tcp_, &QTcpSocket::disconnectFromHost);
  // Restarting an active timer makes the new TCP period count from now.
  QObject::connect(tcpPeriod_, &QComboBox::currentIndexChanged, this, [this](int i) {
    tcpTimer_.setInterval(TestPeriodMs(i));
    if (tcpTimer_.isActive()) tcpTimer_.start();
  });
  QObject::connect(udpPeriod_, &QComboBox::currentIndexChanged, this,
                   [this](int i) { udpTimer_.setInterval(TestPeriodMs(i)); });
  QObject::connect(udpStart_, &QPushButton::clicked, this, &TTestWindow1::startUdp);
  QObject::connect(udpStop_, &QPushButton::clicked, this, [this] {
    udp_->close();
    updateControls();
  });
  // clicked fires only for the user's clicks, so setServer unticking the box after a failure does
  // not call it again.
  QObject::connect(active_, &QCheckBox::clicked, this, &TTestWindow1::setServer);
  QObject::connect(closeSocket_, &QCheckBox::toggled, this, [this](bool on) {
    App().settings.writeBool("CloseSocket", on);
    center_.setCloseWhenEnd(on);
  });
  // textEdited fires only for the user's typing, not for text set by code.
  QObject::connect(password_, &QLineEdit::textEdited, this, [this](const QString& t) {
    bool ok = false;
    const uint v = t.toUInt(&ok);
    if (!ok) return;  // an emptied box keeps the password in force
    Password = v;
    center_.setPassword(Password);
  });
}

// An index outside 0..9 falls back to kTestDefaultPeriodIndex. The intervals are set explicitly
// because setCurrentIndex emits nothing when the index is unchanged.
void TTestWindow1::loadSettings() {
  Settings& s = App().settings;
  LoadHistory(tcpAddress_, "TCPAddr1");
  LoadHistory(udpAddress_, "UDPAddr1");
  auto period = [&s](const char* section) {
    const auto v = ParseInt(s.ReadSectionValue(section, "Index", ""));
    return v && *v >= 0 && *v < 10 ? int(*v) : kTestDefaultPeriodIndex;
  };
  tcpPeriod_->setCurrentIndex(period("TCPClientPeriod1"));
  udpPeriod_->setCurrentIndex(period("UDPPeriod1"));
  tcpTimer_.setInterval(TestPeriodMs(tcpPeriod_->currentIndex()));
  udpTimer_.setInterval(TestPeriodMs(udpPeriod_->currentIndex()));
  tcpPort_->setText(Qs(s.ReadSectionValue("TCPClientPort1", "Port", "37771")));
  udpRemotePort_->setText(Qs(s.ReadSectionValue("UDPRemotePort1", "Port", "37772")));
  udpLocalPort_->setText(Qs(s.ReadSectionValue("UDPLocalPort1", "Port", "37773")));
  serverPort_->setText(Qs(s.ReadSectionValue("TCPServerPort1", "Port", "37775")));
  const auto stored = ParseInt(s.ReadSectionValue("ProtocolIndex", "Index", "0"));
  // A stored index outside the sample list falls back to 0. The sample text is then set explicitly
  // for the same reason as the periods.
  protocol_->setCurrentIndex(stored && *stored >= 0 && *stored < protocol_->count() ? int(*stored) : 0);
  const TestSample& sample = TestSamples()[std::size_t(protocol_->currentIndex())];
  send_->setPlainText(QString::fromLatin1(sample.text));
  const std::string text = s.ReadSectionValue("SendText1", "Text", "");
  // A non-empty stored text replaces the sample text.
  if (!text.empty()) send_->setPlainText(QString::fromStdU16String(MaskSendText(Qs(text).toStdU16String())));
  // Read after the protocol, so a stored HEX state overrides the sample's. With nothing stored,
  // the sample's state is kept, and only the text "True" counts as ticked.
  hex_->setChecked(s.ReadSectionValue("HEX1", "Checked", BoolText(hex_->isChecked())) == "True");
  const bool close = s.readBool("CloseSocket", false);
  closeSocket_->setChecked(close);
  center_.setCloseWhenEnd(close);
}

void TTestWindow1::saveSettings() {
  Settings& s = App().settings;
  SaveHistory(tcpAddress_, "TCPAddr1");
  SaveHistory(udpAddress_, "UDPAddr1");
  s.WriteSectionValue("TCPClientPeriod1", "Index", std::to_string(tcpPeriod_->currentIndex()));
  s.WriteSectionValue("UDPPeriod1", "Index", std::to_string(udpPeriod_->currentIndex()));
  s.WriteSectionValue("TCPClientPort1", "Port", Us(tcpPort_->text()));
  s.WriteSectionValue("UDPRemotePort1", "Port", Us(udpRemotePort_->text()));
  s.WriteSectionValue("UDPLocalPort1", "Port", Us(udpLocalPort_->text()));
  s.WriteSectionValue("TCPServerPort1", "Port", Us(serverPort_->text()));
  s.WriteSectionValue("HEX1", "Checked", BoolText(hex_->isChecked()));
  s.WriteSectionValue("ProtocolIndex", "Index", std::to_string(protocol_->currentIndex()));
  // The send text is stored after passing through MaskSendText, and loadSettings passes it through
  // MaskSendText again on reading.
  s.WriteSectionValue("SendText1", "Text", Us(QString::fromStdU16String(MaskSendText(send_->toPlainText().toStdU16String()))));
}

void TTestWindow1::updateControls() {
  // Address, port and Connect are usable only while fully unconnected, so during connecting or
  // closing only Disconnect is enabled.
  const bool tcpOn = tcp_->state() == QAbstractSocket::ConnectedState;
  const bool tcpIdle = tcp_->state() == QAbstractSocket::UnconnectedState;
  tcpAddress_->setEnabled(tcpIdle);
  tcpPort_->setEnabled(tcpIdle);
  connect_->setEnabled(tcpIdle);
  disconnect_->setEnabled(!tcpIdle);
  // The periodic TCP send runs exactly while the client is connected.
  if (tcpOn && !tcpTimer_.isActive()) tcpTimer_.start();
  if (!tcpOn) tcpTimer_.stop();
  // The UDP settings and Start are locked while the socket is bound. The server port is locked
  // while the server is active.
  const bool udpOn = udp_->state() == QAbstractSocket::BoundState;
  for (QWidget* w : std::initializer_list<QWidget*>{udpAddress_, udpRemotePort_, udpLocalPort_, udpStart_}) w->setEnabled(!udpOn);
  udpStop_->setEnabled(udpOn);
  serverPort_->setEnabled(!center_.active());
}

QByteArray TTestWindow1::sendBytes() const {
  // The send box is read as hex digits or as plain text, following the HEX box.
  const std::vector<uint8_t> b = ParseSendText(send_->toPlainText().toStdU16String(), hex_->isChecked());
  return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// The bytes appear in the pane as sent (direction 1) before they are written. Resetting the
// interval applies a period chosen since the last send.
void TTestWindow1::sendTcp() {
  if (tcp_->state() != QAbstractSocket::ConnectedState) return;
  const QByteArray b = sendBytes();
  FillEdit(1, b);
  tcp_->write(b);
  tcpTimer_.setInterval(TestPeriodMs(tcpPeriod_->currentIndex()));
}

void TTestWindow1::startUdp() {
  bool ok = false, okLocal = false;
  const quint16 remote = quint16(udpRemotePort_->text().toUInt(&ok));
  const quint16 local = quint16(udpLocalPort_->text().toUInt(&okLocal));
  if (!ok || !okLocal) {
    Prompt().message(QStringLiteral("The UDP ports must be numbers."), MessageKind::Error);
    return;
  }
  // The remote port is kept in UDPPort for sendUdp, so later edits to that box take effect only on
  // the next Start. The socket is closed before binding so that Start can rebind it to a new local
  // port.
  UDPPort = remote;
  udp_->close();
  if (!udp_->bind(QHostAddress::AnyIPv4, local, QUdpSocket::ShareAddress))
    FillEdit(2, QStringLiteral("UDP error %1").arg(int(udp_->error())).toLatin1());
  updateControls();
}

void TTestWindow1::sendUdp() {
  if (udp_->state() != QAbstractSocket::BoundState) return;
  const QByteArray b = sendBytes();
  FillEdit(1, b);
  // Broadcast goes to the configured broadcast address (the limited
  // broadcast unless the settings say otherwise).
  const QHostAddress to(broadcast_->isChecked()
                            ? Qs(App().settings.readText("BroadcastAddress", "255.255.255.255"))
                            : udpAddress_->currentText().trimmed());
  udp_->writeDatagram(b, to, UDPPort);
  udpTimer_.setInterval(TestPeriodMs(udpPeriod_->currentIndex()));
}

// When the port is not a number or the server cannot open it, the Active box is unticked again and
// the user is told.
void TTestWindow1::setServer(bool on) {
  if (!on) {
    center_.Deactivate();
    updateControls();
    return;
  }
  bool ok = false;
  const quint16 port = quint16(serverPort_->text().toUInt(&ok));
  if (!ok || !center_.Activate(port)) {
    active_->setChecked(false);
    Prompt().message(QStringLiteral("Can't open TCP server?\rMaybe other program use this port?"),
                     MessageKind::Confirmation);
  }
  updateControls();
}

void TTestWindow1::FillEdit(int direction, const QByteArray& bytes) {
  // Traffic that arrives while the window is hidden or Stop is ticked is lost, not held back.
  if (!isVisible() || stop_->isChecked()) return;
  QTextCursor c(pane_->document());
  c.movePosition(QTextCursor::End);
  QTextCharFormat f;
  // Direction 0 is received data (red), 1 is sent data (blue) and 2 is a message (black).
  f.setForeground(direction == 0 ? QColor(Qt::red) : direction == 1 ? QColor(Qt::blue) : QColor(Qt::black));
  // Only received data continuing received data stays on the same line. For example, two received
  // blocks share a line, but two sends take two lines. Direction 2 bytes are shown as text as they
  // are, and the others follow the HEX box.
  if (!pane_->document()->isEmpty() && (direction != LastDirection || direction != 0)) c.insertBlock();
  const std::string text = direction == 2 ? bytes.toStdString()
                                          : TestPaneText(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                         std::size_t(bytes.size()), hex_->isChecked());
  c.insertText(QString::fromLatin1(text.data(), qsizetype(text.size())), f);
  LastDirection = direction;
  pane_->verticalScrollBar()->setValue(pane_->verticalScrollBar()->maximum());
  // The next periodic send comes one full period after the latest traffic.
  if (tcpTimer_.isActive()) tcpTimer_.start();
}

// Writes a bold line that ignores visibility and Stop. Setting LastDirection to 2 makes the next
// received block start a line of its own.
void TTestWindow1::FillText(const QString& text) {
  QTextCursor c(pane_->document());
  c.movePosition(QTextCursor::End);
  QTextCharFormat f;
  f.setForeground(QColor(Qt::black));
  f.setFontWeight(QFont::Bold);
  if (!pane_->document()->isEmpty()) c.insertBlock();
  c.insertText(text, f);
  LastDirection = 2;
  pane_->verticalScrollBar()->setValue(pane_->verticalScrollBar()->maximum());
}

QString TTestWindow1::paneText() const { return pane_->toPlainText(); }

bool TTestWindow1::eventFilter(QObject* watched, QEvent* e) {
  // HEX mode: a-z become upper case; only backspace, space, 0-9 and A-F pass.
  if (watched == send_ && e->type() == QEvent::KeyPress && hex_->isChecked()) {
    auto* key = static_cast<QKeyEvent*>(e);
    // Editing and navigation keys and any Ctrl combination pass to the edit untouched, and
    // returning false lets it handle them.
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Left ||
        key->key() == Qt::Key_Right || key->key() == Qt::Key_Up || key->key() == Qt::Key_Down ||
        key->key() == Qt::Key_Home || key->key() == Qt::Key_End || (key->modifiers() & Qt::ControlModifier))
      return false;
    const QString t = key->text();
    // A key whose text is empty or longer than one character is swallowed.
    if (t.size() != 1) return true;
    const char16_t k = FilterHexKey(t.at(0).unicode());
    if (!k) return true;
    // FilterHexKey returns 0 to reject a key and a different character to replace it. For example,
    // 'a' becomes 'A', which is inserted by hand while the original key is swallowed. An unchanged
    // character is left to the edit.
    if (k != t.at(0).unicode()) {
      send_->insertPlainText(QString(QChar(k)));
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace tarn::ui
