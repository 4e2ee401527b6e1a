/*
 * Shows the raw traffic of the program's links and acts as a small terminal. The constructor
 * installs a traffic sink that queues a record in TLogingThread only when that link's filter box
 * is ticked. A 10 ms timer then passes up to 256 queued records per tick to showRecord, which
 * keeps them for the decoded log and prints them. The log text sink skips the queue and filters
 * and prints at once. A 250 ms timer reports the queue length and dropped records. Keys typed
 * while the box is read-only are collected and sent on Enter to the log socket or the USB
 * callback. One window exists at a time through gLogWindow, and its destructor removes both sinks.
 */
#include "ui/tools/log_window.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTextBlock>
#include <QVBoxLayout>

#include "core/archives/archive_record.h"
#include "core/shell/ini.h"
#include "net/link/log_socket.h"
#include "ui/archives/archive_window.h"
#include "ui/base/app_context.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

namespace {

int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Formats a time with milliseconds, for example "14:03:07.045".
QString TimeText(int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

// UTF-16 little-endian with its byte order mark, as the log files have
// always been written.
std::string Utf16(const QString& text) {
  // After the two-byte mark, each UTF-16 code unit is written low byte first. For example, 'A'
  // (0x0041) gives 0x41 0x00.
  std::string out = "\xFF\xFE";
  for (QChar c : text) {
    const char16_t u = c.unicode();
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

QString RtfOf(QPlainTextEdit* box) {
  QString rtf = QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}"
                               "{\\colortbl;\\red0\\green0\\blue255;\\red255\\green0\\blue0;}\\f0\\fs18 ");
  for (QTextBlock b = box->document()->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      const QColor c = f.charFormat().foreground().color();
      rtf += c == QColor(Qt::red) ? QStringLiteral("\\cf2 ") : QStringLiteral("\\cf1 ");
      for (QChar ch : f.text()) {
        const ushort u = ch.unicode();
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('{') || ch == QLatin1Char('}')) rtf += QLatin1Char('\\') + ch;
        else if (u < 128) rtf += ch;
        else rtf += QStringLiteral("\\u%1?").arg(short(u));
      }
    }
    rtf += QStringLiteral("\\par\n");
  }
  return rtf + QLatin1Char('}');
}

}  // namespace

TLogingThread::TLogingThread(QObject* parent) : QObject(parent) {
  timer_.setInterval(10);
  connect(&timer_, &QTimer::timeout, this, &TLogingThread::drain);
}

// The record is stamped at queue time, not display time, so a record shown after a delay keeps the
// time it arrived.
void TLogingThread::AddRecord(LinkKind link, Direction dir, const uint8_t* data, std::size_t size) {
  RecordList.add(link, dir, data, size, NowMs());
  if (!timer_.isActive()) timer_.start();
}

// Restarts the timer only when records are waiting. An empty queue leaves it stopped until the
// next AddRecord.
void TLogingThread::wake() {
  if (!RecordList.empty() && !timer_.isActive()) timer_.start();
}

void TLogingThread::drain() {
  // Up to a few hundred records a round: the window stays responsive under
  // a flood, and the rest waits in the (bounded) queue.
  for (int n = 0; n < 256 && !RecordList.empty() && !(stopped && stopped()); ++n) emit record(RecordList.take());
  // ClearList is checked after the round, so records queued since the Clear button are dropped
  // here too.
  if (ClearList) {
    RecordList.clear();
    ClearList = false;
  }
  // While "Stop" is ticked the loop takes nothing, so the timer keeps ticking until the queue is
  // emptied or Stop is unticked.
  if (RecordList.empty()) timer_.stop();
}

// With WA_DeleteOnClose, closing the window destroys it. That runs the destructor, which removes
// the sinks, and makes gLogWindow null. The sinks hold a QPointer, so a call arriving after
// destruction does nothing.
TfmLogWindow1::TfmLogWindow1(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("TfmLogWindow1"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("Log window"));
  build();
  thread_.stopped = [this] { return stop_->isChecked(); };
  connect(&thread_, &TLogingThread::record, this, &TfmLogWindow1::showRecord);
  SetTrafficSink([w = QPointer<TfmLogWindow1>(this)](LinkKind link, Direction dir, const uint8_t* data, std::size_t n) {
    if (w && w->filterOn(link)) w->thread_.AddRecord(link, dir, data, n);
  });
  SetLogTextSink([w = QPointer<TfmLogWindow1>(this)](const uint8_t* data, std::size_t n) {
    if (w) w->ShowRawBlock(Direction::Sent, data, n);
  });
  auto* queueTimer = new QTimer(this);
  queueTimer->setInterval(250);
  connect(queueTimer, &QTimer::timeout, this, &TfmLogWindow1::showQueue);
  queueTimer->start();
  // Top-left, half the work area wide, its height less 100.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // For example, a 1920×1040 work area gives a 960×940 window at its top-left corner. The height
    // never drops below 200.
    setGeometry(area.left(), area.top(), area.width() / 2, std::max(200, area.height() - 100));
  }
}

TfmLogWindow1::~TfmLogWindow1() {
  // Nothing is logged while the window is closed.
  SetTrafficSink({});
  SetLogTextSink({});
}

void TfmLogWindow1::build() {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto button = [&](const char* name, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    bar->addWidget(b);
    return b;
  };
  auto check = [&](const char* name, const char* caption, bool on = false) {
    auto* c = new QCheckBox(QString::fromUtf8(caption), this);
    c->setObjectName(QString::fromLatin1(name));
    c->setChecked(on);
    bar->addWidget(c);
    return c;
  };
  QPushButton* clear = button("btClear1", "&Clear");
  edit_ = check("cbEdit1", "Edit");
  hex_ = check("cbHEX1", "HEX");
  stop_ = check("cbStop1", "Stop");
  QPushButton* write = button("btWriteLog1", "Write log");
  QPushButton* decoded = button("btSaveDecodedLog1", "Save decoded log");
  // filters_ is indexed by LinkKind, and only USB is ticked at first, so traffic of the other
  // three links is not queued until their boxes are ticked.
  filters_[int(LinkKind::Usb)] = check("cbUSB1", "USB", true);
  filters_[int(LinkKind::Ethernet)] = check("cbEthr1", "Ethr");
  filters_[int(LinkKind::Udp)] = check("cbUDP1", "UDP");
  filters_[int(LinkKind::TarnReader)] = check("cbTIS1", "TIS");
  QPushButton* findButton = button("btFind1", "Find");
  QPushButton* convertButton = button("btConvert1", "&Convert");
  bar->addStretch(1);
  layout->addLayout(bar);

  box_ = new QPlainTextEdit(this);
  box_->setObjectName(QStringLiteral("reLog1"));
  box_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  box_->setMaximumBlockCount(kKeptLines);
  box_->setReadOnly(true);
  box_->setLineWrapMode(QPlainTextEdit::NoWrap);
  box_->installEventFilter(this);
  layout->addWidget(box_, 1);

  status_ = new QStatusBar(this);
  status_->setSizeGripEnabled(false);
  auto* first = new QLabel(this);
  queueLabel_ = new QLabel(QStringLiteral("Queue 0"), this);
  queueLabel_->setObjectName(QStringLiteral("lbQueue1"));
  droppedLabel_ = new QLabel(this);
  droppedLabel_->setObjectName(QStringLiteral("lbDropped1"));
  status_->addWidget(first);
  status_->addWidget(queueLabel_);
  status_->addWidget(droppedLabel_, 1);
  layout->addWidget(status_);

  // Resetting LastDirection makes the next block start with its time. The queue is emptied both
  // now and by the flag on the next drain.
  connect(clear, &QPushButton::clicked, this, [this] {
    box_->clear();
    kept_.clear();
    LastDirection = -1;
    thread_.ClearList = true;
    thread_.clear();
  });
  connect(edit_, &QCheckBox::toggled, box_, [this](bool on) { box_->setReadOnly(!on); });
  // Unticking "Stop" shows what waited in the queue.
  connect(stop_, &QCheckBox::toggled, this, [this](bool on) {
    if (!on) thread_.wake();
    showQueue();
  });
  connect(write, &QPushButton::clicked, this, &TfmLogWindow1::writeLog);
  connect(decoded, &QPushButton::clicked, this, &TfmLogWindow1::saveDecodedLog);
  connect(findButton, &QPushButton::clicked, this, &TfmLogWindow1::find);
  connect(convertButton, &QPushButton::clicked, this, &TfmLogWindow1::convert);
}

// An index outside 0..3, or a missing box, counts as unticked, so such traffic is never queued.
bool TfmLogWindow1::filterOn(LinkKind link) const {
  const int i = int(link);
  return i >= 0 && i < 4 && filters_[i] && filters_[i]->isChecked();
}

QString TfmLogWindow1::text() const { return box_->toPlainText(); }

// kept_ holds at most kKeptRecords and drops the oldest first. The text box is bounded separately
// by kKeptLines, so the decoded log and the visible text can cover different spans.
void TfmLogWindow1::showRecord(const TrafficRecord& r) {
  kept_.push_back(r);
  while (kept_.size() > kKeptRecords) kept_.pop_front();
  ShowRawBlock(r.direction, r.bytes.data(), r.bytes.size(), r.timeMs);
}

// Stop also blocks blocks arriving directly from the log connection, and those are not queued.
// Sent data is blue and anything else red. A time stamp is written only when the direction
// changes, so successive received blocks run on one line. A timeMs of 0 means the current time.
void TfmLogWindow1::ShowRawBlock(Direction dir, const uint8_t* data, std::size_t size, int64_t timeMs) {
  if (stop_->isChecked() || !data || size == 0) return;
  QTextCursor c(box_->document());
  c.movePosition(QTextCursor::End);
  QTextCharFormat f;
  f.setForeground(dir == Direction::Sent ? QColor(Qt::blue) : QColor(Qt::red));
  // A new line for a new direction; it starts with the time of its first block.
  if (box_->document()->isEmpty() || int(dir) != LastDirection) {
    if (!box_->document()->isEmpty()) c.insertBlock();
    c.insertText(TimeText(timeMs ? timeMs : NowMs()) + QLatin1Char(' '), f);
  }
  c.insertText(QString::fromStdString(TrafficText(data, size, hex_->isChecked())), f);
  LastDirection = int(dir);
  box_->verticalScrollBar()->setValue(box_->verticalScrollBar()->maximum());
}

void TfmLogWindow1::showQueue() {
  queueLabel_->setText(QStringLiteral("Queue %1").arg(thread_.RecordList.size()));
  // The dropped counts accumulate in droppedRecords_ and droppedBytes_ on each tick. The label is
  // first filled once a byte has been dropped, and shifting the queue limit right by 20 gives it
  // in MiB.
  const TrafficQueue::Dropped d = thread_.RecordList.takeDropped();
  droppedRecords_ += d.records;
  droppedBytes_ += d.bytes;
  if (droppedBytes_)
    droppedLabel_->setText(QStringLiteral("%1 records (%2 bytes) dropped: the queue keeps %3 MiB")
                               .arg(droppedRecords_)
                               .arg(droppedBytes_)
                               .arg(TrafficQueue::kDefaultLimit >> 20));
}

void TfmLogWindow1::setLogSocket(net::TTCPSocket* socket) {
  // What the connection receives reaches the window through the log text
  // sink (shown at once, past the queue and the filters); the socket is
  // kept for what the user types.
  LogSocket = socket;
}

namespace {
// A QPointer, so instance() and open() see null once the window has been deleted on close.
QPointer<TfmLogWindow1> gLogWindow;
}

TfmLogWindow1* TfmLogWindow1::instance() { return gLogWindow.data(); }

// Creates the window only when none exists. Later calls show and raise that window and ignore
// their parent.
TfmLogWindow1* TfmLogWindow1::open(QWidget* parent) {
  if (!gLogWindow) gLogWindow = new TfmLogWindow1(parent);
  gLogWindow->show();
  gLogWindow->raise();
  return gLogWindow.data();
}

// Only while "Edit" is unticked: Enter appends a carriage return and sends the buffer. A key with
// text is appended as Latin-1 and swallowed, and a full 100-byte buffer is emptied before it. Keys
// without text, such as arrows, pass on to the box.
bool TfmLogWindow1::eventFilter(QObject* watched, QEvent* e) {
  if (watched == box_ && e->type() == QEvent::KeyPress && !edit_->isChecked()) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      LogBuff += '\r';
      sendTyped();
      return true;
    }
    const QByteArray typed = key->text().toLatin1();
    if (!typed.isEmpty()) {
      if (LogBuff.size() >= 100) LogBuff.clear();  // the device takes at most 100 keys a line
      LogBuff += typed;
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

// A connected log socket takes precedence over the USB callback. The buffer is emptied in every
// case, even when neither is available and nothing is sent.
void TfmLogWindow1::sendTyped() {
  if (LogSocket && LogSocket->state() == QAbstractSocket::ConnectedState) LogSocket->SendData(LogBuff.constData(), LogBuff.size());
  else if (sendToUsb) sendToUsb(LogBuff);
  LogBuff.clear();
}

void TfmLogWindow1::writeLog() {
  FileDialogRequest req;
  req.title = QStringLiteral("Save log file");
  req.folder = Qs(App().paths.ProgramSettingsDir);
  req.fileName = QStringLiteral("Log file");
  req.filter = QStringLiteral("TXT files (*.TXT);;RichEdit file (*.rtf)");
  QString path = Prompt().saveFile(req);
  if (path.isEmpty()) return;
  // Filter index 1 is the RTF filter. A name without a suffix gets .rtf or .txt to match. Both
  // formats are written through Utf16, so the RTF file is UTF-16 with a byte order mark as well.
  const bool rtf = req.filterIndex == 1;
  if (QFileInfo(path).suffix().isEmpty()) path += rtf ? QStringLiteral(".rtf") : QStringLiteral(".txt");
  const QString content = rtf ? RtfOf(box_) : box_->toPlainText();
  if (!WriteFileAtomic(Us(path), Utf16(content)))
    Prompt().message(QStringLiteral("%1 cannot be written.").arg(path), MessageKind::Error);
}

void TfmLogWindow1::saveDecodedLog() {
  FileDialogRequest req;
  req.title = QStringLiteral("Save decoded log");
  req.folder = Qs(App().paths.ProgramSettingsDir);
  req.fileName = QStringLiteral("Decoded log.txt");
  req.filter = QStringLiteral("TXT files (*.txt)");
  const QString path = Prompt().saveFile(req);
  if (path.isEmpty()) return;
  std::string out;
  // Built from kept_, not from the text box, so it covers at most kKeptRecords records. Each line
  // ends with CRLF and carries the record's queue time.
  for (const TrafficRecord& r : kept_) out += DecodedLogLine(r, Us(TimeText(r.timeMs))) + "\r\n";
  if (!WriteFileAtomic(Us(path), out)) Prompt().message(QStringLiteral("%1 cannot be written.").arg(path), MessageKind::Error);
}

// The selection, or else the last search, is proposed. When nothing is found past the cursor and
// the user agrees, the search restarts from the top once, and its result is not reported.
void TfmLogWindow1::find() {
  const QString selected = box_->textCursor().selectedText();
  const auto what = Prompt().inputText(QStringLiteral("Find"), QStringLiteral("Find what:"),
                                       selected.isEmpty() ? lastFind_ : selected);
  if (!what || what->isEmpty()) return;
  lastFind_ = *what;
  if (box_->find(*what)) return;
  if (!Prompt().ask(QStringLiteral("Search string \"%1\" not found.\rRepeat search?").arg(*what), MessageKind::Information))
    return;
  box_->moveCursor(QTextCursor::Start);
  box_->find(*what);
}

void TfmLogWindow1::convert() {
  const QDateTime now = QDateTime::currentDateTime();
  // The whole box is read as a hex dump, given the current time as seconds, minutes, hours, day,
  // month and year. The result is accepted when either the meter or the Modbus reader decodes it,
  // and it goes to the archive window with id 0.
  const std::vector<uint8_t> block =
      ConvertHexDump(box_->toPlainText().toStdString(), {now.time().second(), now.time().minute(), now.time().hour(),
                                                         now.date().day(), now.date().month(), now.date().year()});
  const bool decodes = !block.empty() && (ReadMeterRecord(block.data(), block.size()) ||
                                          ReadModbusRecord(block.data(), block.size()));
  if (!decodes) {
    Prompt().message(QStringLiteral("Error data format"), MessageKind::Error);
    return;
  }
  TfmArchiveWindow::open()->FillArray(block, 0);
}

}  // namespace tarn::ui
