/*
 * Shows the boards of a tEXT_data record in a tree, one row per used board with its type text, its
 * bus address and a lamp icon for each of sixteen channels, above a two-row grid of sixteen check
 * boxes and the Get and Set buttons. ShowExtBoards keeps a copy of the record in ext_, rebuilds
 * the rows, restores the previous row index when it still exists and copies that board's IOState
 * into the check boxes through vlEXTBoards1Change, which also runs whenever the current row
 * changes. selectedBoardHasOutputs and updateStates judge the selection against ext_, so they
 * follow the last record shown. outputBits reads the check boxes back as a 16-bit mask, and the
 * two buttons are connected by their users through getButton and setButton.
 */
#include "ui/config/ext_boards_page.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/config/live_status.h"

namespace tarn::ui {

namespace {
// Columns 0 and 1 hold the board type and address, so channel bit n is shown in column 2 + n.
constexpr int kFirstChannelColumn = 2;

// A channel's name is its byte index followed by its bit within that byte: bit 11 gives "13" and
// bit 3 gives "03".
QString ChannelName(int bit) { return QStringLiteral("%1%2").arg(bit / 8).arg(bit % 8); }

// Both icons, a 12x12 grey circle for off and a green one for on, are painted once on the first
// call and then shared. The reference stays valid for the rest of the program because the array is
// a function-local static.
const QIcon& Lamp(bool on) {
  static const std::array<QIcon, 2> icons = [] {
    std::array<QIcon, 2> out;
    for (int s = 0; s < 2; ++s) {
      QPixmap pm(12, 12);
      pm.fill(Qt::transparent);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QColor(60, 60, 60));
      p.setBrush(s ? QColor(40, 200, 60) : QColor(150, 150, 150));
      p.drawEllipse(QRectF(1, 1, 10, 10));
      // Index 0 holds the off icon and index 1 the on icon, which matches the lookup below.
      out[std::size_t(s)] = QIcon(pm);
    }
    return out;
  }();
  return icons[on ? 1 : 0];
}
}  // namespace

// Builds the list, then the check box grid, then the button row, from top to bottom. The object
// names give each widget a fixed name to look it up by.
TExtBoardsPage::TExtBoardsPage(QWidget* parent) : QWidget(parent) {
  auto* lay = new QVBoxLayout(this);
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("vlEXTBoards1"));
  list_->setRootIsDecorated(false);
  QStringList headers{QStringLiteral("Board"), QStringLiteral("Addr")};
  // The headers are "Board" and "Addr", followed by "00" to "07" and "10" to "17", one for each
  // channel column.
  for (int bit = 0; bit < 16; ++bit) headers << ChannelName(bit);
  list_->setHeaderLabels(headers);
  lay->addWidget(list_);
  auto* grid = new QGridLayout;
  for (int bit = 0; bit < 16; ++bit) {
    auto* box = new QCheckBox(ChannelName(bit), this);
    box->setObjectName(QStringLiteral("cbEXT%1").arg(ChannelName(bit)));
    // Bits 0-7 fill the first grid row and bits 8-15 the second; bit 9, for example, lands at row
    // 1, column 1.
    grid->addWidget(box, bit / 8, bit % 8);
    boxes_[std::size_t(bit)] = box;
  }
  lay->addLayout(grid);
  auto* buttons = new QHBoxLayout;
  get_ = new QPushButton(QStringLiteral("Get EXT IO"), this);
  get_->setObjectName(QStringLiteral("btGetEXTIO1"));
  set_ = new QPushButton(QStringLiteral("Set EXT IO"), this);
  set_->setObjectName(QStringLiteral("btSetEXTIO1"));
  buttons->addWidget(get_);
  buttons->addWidget(set_);
  buttons->addStretch();
  lay->addLayout(buttons);
  // Selecting another row copies that board's I/O state into the check boxes. The clear() in
  // ShowExtBoards also fires this signal with no current item, and vlEXTBoards1Change ignores that
  // case.
  connect(list_, &QTreeWidget::currentItemChanged, this, [this] { vlEXTBoards1Change(); });
  // ext_ is still empty here, so no board counts as having outputs, and the check boxes and "Set
  // EXT IO" start disabled.
  updateStates(false);
}

void TExtBoardsPage::ShowExtBoards(const tEXT_data& boards) {
  ext_ = boards;
  // The selected index has to be read before clear() removes the rows.
  const int selected = selectedBoard();
  // Only the first UsedExtBoards(boards) entries of the record become rows.
  const int count = UsedExtBoards(boards);
  list_->clear();
  for (int i = 0; i < count; ++i) {
    const t_ext_board b = boards.get(tEXT_data::Board[std::size_t(i)]);
    auto* row = new QTreeWidgetItem(list_);
    row->setText(0, QString::fromStdString(ExtBoardTypeText(b.get(t_ext_board::BoardType))));
    // The address is shown as two upper-case hex digits with a lower-case prefix, so 0x1a becomes
    // "0x1A". toUpper turns the prefix into "0X", and replace turns it back.
    row->setText(1, QStringLiteral("0x%1").arg(b.get(t_ext_board::BusAddr), 2, 16, QLatin1Char('0')).toUpper().replace(QStringLiteral("0X"), QStringLiteral("0x")));
    const uint16_t state = b.get(t_ext_board::IOState);
    for (int bit = 0; bit < 16; ++bit) {
      const bool on = (state >> bit) & 1;
      row->setIcon(kFirstChannelColumn + bit, Lamp(on));
      // The bit is also stored as 0 or 1 under Qt::UserRole, so a channel's state can be read
      // without comparing icons.
      row->setData(kFirstChannelColumn + bit, Qt::UserRole, on ? 1 : 0);
    }
  }
  // The old row index is restored only when the new list still has that many rows; otherwise
  // nothing is selected.
  if (selected >= 0 && selected < count) list_->setCurrentItem(list_->topLevelItem(selected));
  // Refreshes the check boxes from the new record for the selected board. With no selection they
  // keep their previous ticks.
  vlEXTBoards1Change();
}

int TExtBoardsPage::selectedBoard() const {
  QTreeWidgetItem* row = list_->currentItem();
  // The top-level row index equals the board index in ext_, because the rows are created in board
  // order.
  return row ? list_->indexOfTopLevelItem(row) : -1;
}

bool TExtBoardsPage::selectedBoardHasOutputs() const {
  const int i = selectedBoard();
  // Returns false when nothing is selected or when the index lies beyond the used boards of the
  // last record.
  return i >= 0 && i < UsedExtBoards(ext_) &&
         ExtBoardHasOutputs(ext_.get(Nested(tEXT_data::Board[std::size_t(i)], t_ext_board::BoardType)));
}

// Bit n is set when check box n is ticked: ticking "00" and "11" gives 0x0201.
uint16_t TExtBoardsPage::outputBits() const {
  uint16_t bits = 0;
  for (int bit = 0; bit < 16; ++bit)
    if (boxes_[std::size_t(bit)]->isChecked()) bits |= uint16_t(1u << bit);
  return bits;
}

void TExtBoardsPage::vlEXTBoards1Change() {
  const int i = selectedBoard();
  // Without a valid selection the check boxes keep whatever they show.
  if (i < 0 || i >= UsedExtBoards(ext_)) return;
  const uint16_t state = ext_.get(Nested(tEXT_data::Board[std::size_t(i)], t_ext_board::IOState));
  // Overwrites any unsent ticks with the board's last read state.
  for (int bit = 0; bit < 16; ++bit) boxes_[std::size_t(bit)]->setChecked((state >> bit) & 1);
}

// A widget is touched only when its enabled state differs. "Set EXT IO" is enabled only when the
// selected board has outputs and setBound is true.
void TExtBoardsPage::updateStates(bool setBound) {
  const bool outputs = selectedBoardHasOutputs();
  for (QCheckBox* b : boxes_)
    if (b->isEnabled() != outputs) b->setEnabled(outputs);
  if (set_->isEnabled() != (outputs && setBound)) set_->setEnabled(outputs && setBound);
}

}  // namespace tarn::ui
