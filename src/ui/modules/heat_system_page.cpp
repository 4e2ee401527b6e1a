// The HEAT System page of TModuleDevicePages: kind, array, status and
// period, and one sub-page per kind with its list and its editor.
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/modules/heat_system.h"
#include "core/modules/module_lists.h"
#include "core/modules/module_types.h"
#include "ui/config/input_filters.h"
#include "ui/modules/module_device_pages.h"
#include "ui/modules/module_pages.h"
#include "ui/modules/page_widgets.h"
#include "ui/modules/script_editor.h"
#include "ui/base/app_context.h"
#include "ui/base/dialog_runner.h"
#include "ui/base/user_prompt.h"
#include "ui_module_heat_page.h"

namespace tarn::ui {

// Builds and runs the HEAT System page: a group holding the kind, array, status and period
// controls, above a tab widget with one tab per kind, each tab holding its filter edits and a
// checkable parameter list. buildHeat creates the widgets once. showHeat shows the stored kind and
// its tab. showHeatSubPage binds the edits to the module block and refills the list, with showing_
// set so the change handlers ignore what it writes. heatTypeChanged, heatItemChanged and
// editHeatRow each read the block, change it, store it back and then show the page again.
TARN_MODULE_PAGE_IMPL(TModuleHeatPage)


namespace {
using H = THeatBlock;
using M = TFullModuleConfig;
// Name of the dynamic property in which each combo keeps the number of items it was built with, so
// that entries appended later can be told apart from the built-in ones.
const char* const kKnownItems = "knownItems";


// Gives the locale decimal separator as one byte when it is ASCII. Any other character falls back
// to '.', because the tenths text and the tenths parser each take a single char.
char Separator() {
  const char32_t c = LocaleDecimalSeparator();
  return c < 0x80 ? static_cast<char>(c) : '.';
}

// Shows a stored kind in the type combo with its signals blocked. Any entry past the known names,
// left there by an earlier unknown kind, is removed first. A known kind then selects its own item;
// an unknown one gets an item with its number, which is appended and selected. For example, kind 7
// with three known names adds "7" at index 3.
void ShowKind(QComboBox* box, unsigned kind) {
  const QSignalBlocker quiet(box);
  while (box->count() > int(HeatKindNames.size())) box->removeItem(box->count() - 1);
  if (HeatKindKnown(kind)) {
    box->setCurrentIndex(int(kind));
  } else {
    box->addItem(QString::number(kind));
    box->setCurrentIndex(box->count() - 1);
  }
}

// A period edit that takes digit keys only, carries the given object name and is at most 160
// pixels wide.
QLineEdit* PeriodEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setMaximumWidth(160);
  UseDigitKeys(e);
  return e;
}

QString Tenths(int v) { return Qs(HeatTenthsText(v, Separator())); }
}  // namespace

// Builds one kind's list in its own group box on the given tab and returns the list. The group's
// name is "gb" plus the list name without its first two characters, so "vlPressureParameters1"
// gives "gbPressureParameters1". A change to a row's check box goes to heatItemChanged, and a
// double click opens editHeatRow on that row.
QTreeWidget* TModuleDevicePages::heatList(QWidget* parent, const char* name, const char* groupTitle, unsigned kind) {
  auto* group = new QGroupBox(QString::fromUtf8(groupTitle), parent);
  group->setObjectName(QStringLiteral("gb") + QString::fromLatin1(name + 2));
  auto* list = new QTreeWidget(group);
  list->setObjectName(QString::fromLatin1(name));
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setAllColumnsShowFocus(true);
  QStringList heads;
  for (const std::string& c : HeatColumns(kind)) heads << Qs(c);
  list->setHeaderLabels(heads);
  list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  auto* l = new QVBoxLayout(group);
  l->addWidget(list);
  parent->layout()->addWidget(group);
  connect(list, &QTreeWidget::itemChanged, this, &TModuleDevicePages::heatItemChanged);
  connect(list, &QTreeWidget::itemDoubleClicked, this,
          [this, list](QTreeWidgetItem* it) { editHeatRow(list->indexOfTopLevelItem(it)); });
  return list;
}

// Creates the HEAT System controls once, on the page's layout: the kind group goes at position 0
// and the tab widget at position 1, where it takes the remaining stretch.
void TModuleDevicePages::buildHeat(TModuleHeatPage* page) {
  Ui::TModuleHeatPage* u = page->controls();
  auto* box = new QGroupBox(QStringLiteral("HEAT System"));
  box->setObjectName(QStringLiteral("gbHEATSystem1"));
  auto* g = new QGridLayout(box);
  // Each combo records under kKnownItems how many items it was built with.
  auto list = [box](const char* name, const ModuleValueList& items) {
    auto* c = new QComboBox(box);
    c->setObjectName(QString::fromLatin1(name));
    for (const char* t : items) c->addItem(QString::fromUtf8(t));
    c->setProperty(kKnownItems, c->count());
    return c;
  };
  auto label = [box](const char* name, const char* text) {
    auto* l = new QLabel(QString::fromUtf8(text), box);
    l->setObjectName(QString::fromLatin1(name));
    return l;
  };
  cbHEATType1 = list("cbHEATType1", HeatKindNames);
  cbHEATarray1 = list("cbHEATarray1", ArrayNames);
  cbHEATOnOff1 = list("cbHEATOnOff1", StatusNames);
  edHEATPeriod1 = PeriodEdit(box, "edHEATPeriod1");
  g->addWidget(label("lbHEATType1", "Type"), 0, 0);
  g->addWidget(cbHEATType1, 0, 1);
  g->addWidget(label("lbHEATOnOff1", "Status"), 0, 2);
  g->addWidget(cbHEATOnOff1, 0, 3);
  g->addWidget(label("lbHEATarray1", "Array"), 1, 0);
  g->addWidget(cbHEATarray1, 1, 1);
  g->addWidget(label("lbHEATPeriod1", "Period (sec.)"), 1, 2);
  g->addWidget(edHEATPeriod1, 1, 3);
  g->setColumnStretch(4, 1);
  u->vltbHEATSystem1->insertWidget(0, box);

  // The tabs are added in the order Pressures, Temperatures, Inputs. showHeatTabs treats a tab's
  // index as the kind, and showHeatSubPage does the same with a filter edit's position, so this
  // order has to match the kind values.
  pcHEAT_System1 = new QTabWidget;
  pcHEAT_System1->setObjectName(QStringLiteral("pcHEAT_System1"));
  auto subPage = [this](const char* name, const char* title) {
    auto* w = new QWidget;
    w->setObjectName(QString::fromLatin1(name));
    new QVBoxLayout(w);
    pcHEAT_System1->addTab(w, QString::fromUtf8(title));
    return w;
  };
  auto labelled = [](QWidget* page, QLineEdit* e, const char* name, const char* text) {
    auto* row = new QHBoxLayout;
    auto* l = new QLabel(QString::fromUtf8(text), page);
    l->setObjectName(QString::fromLatin1(name));
    row->addWidget(l);
    row->addWidget(e);
    row->addStretch(1);
    static_cast<QVBoxLayout*>(page->layout())->addLayout(row);
  };
  tbPressure1 = subPage("tbPressure1", "Pressures");
  edHEATFilterPeriod1 = PeriodEdit(tbPressure1, "edHEATFilterPeriod1");
  edHEATAlarmPeriod1 = PeriodEdit(tbPressure1, "edHEATAlarmPeriod1");
  labelled(tbPressure1, edHEATFilterPeriod1, "lbHEATFilterPeriod1", "Filter [sec.](0=Disabled)");
  labelled(tbPressure1, edHEATAlarmPeriod1, "lbHEATAlarmPeriod1", "Store period if out of range [sec.](0=Disabled)");
  vlPressureParameters1 = heatList(tbPressure1, "vlPressureParameters1", "Pressure ", hkPressure);
  tbTemperature1 = subPage("tbTemperature1", "Temperatures");
  edHEATFilterPeriod2 = PeriodEdit(tbTemperature1, "edHEATFilterPeriod2");
  labelled(tbTemperature1, edHEATFilterPeriod2, "lbHEATFilterPeriod2", "Filter [sec.](0=Disabled)");
  vlTemeperaturesParameters1 = heatList(tbTemperature1, "vlTemeperaturesParameters1", "Temperatures", hkTemperatures);
  tbInputs1 = subPage("tbInputs1", "Inputs");
  edHEATFilterPeriod3 = PeriodEdit(tbInputs1, "edHEATFilterPeriod3");
  labelled(tbInputs1, edHEATFilterPeriod3, "lbHEATFilterPeriod3", "Filter [msec.](0=Disabled)");
  vlINPUTSParameters1 = heatList(tbInputs1, "vlINPUTSParameters1", "Pressure ", hkInputs);
  u->vltbHEATSystem1->insertWidget(1, pcHEAT_System1, 1);

  // activated and textEdited fire only on user action. Showing values through setCurrentIndex or
  // setText therefore does not write back into the block.
  connect(cbHEATType1, &QComboBox::activated, this, [this](int i) { heatTypeChanged(i); });
  for (QComboBox* c : {cbHEATarray1, cbHEATOnOff1})
    connect(c, &QComboBox::activated, this, [this, c](int i) { comboChanged(c, i); });
  for (QLineEdit* e : {edHEATPeriod1, edHEATFilterPeriod1, edHEATFilterPeriod2, edHEATFilterPeriod3, edHEATAlarmPeriod1})
    connect(e, &QLineEdit::textEdited, this, [this, e] { editChanged(e); });
}

// Returns the list of a kind, or nullptr for any other value.
QTreeWidget* TModuleDevicePages::heatListOf(unsigned kind) const {
  switch (kind) {
    case hkPressure: return vlPressureParameters1;
    case hkTemperatures: return vlTemeperaturesParameters1;
    case hkInputs: return vlINPUTSParameters1;
    default: return nullptr;
  }
}

// Leaves visible only the tab whose index equals the kind. An unknown kind hides every tab and
// leaves the current tab as it was.
void TModuleDevicePages::showHeatTabs(unsigned kind) {
  for (int i = 0; i < pcHEAT_System1->count(); ++i) pcHEAT_System1->setTabVisible(i, unsigned(i) == kind);
  if (HeatKindKnown(kind)) pcHEAT_System1->setCurrentIndex(int(kind));
}

// Shows the whole page from the record's block. It does nothing while no record is held.
void TModuleDevicePages::showHeat() {
  if (!record()) return;
  const THeatBlock b = blockAs<THeatBlock>(block());
  const unsigned kind = HeatKindOf(b);
  ShowKind(cbHEATType1, kind);
  showHeatTabs(kind);
  showHeatSubPage();
}

// Binds the controls to the block's fields and refills the lists. showing_ stays set the whole
// time, so the change handlers ignore what this writes.
void TModuleDevicePages::showHeatSubPage() {
  if (!record()) return;
  showing_ = true;
  const THeatBlock b = blockAs<THeatBlock>(block());
  const unsigned kind = HeatKindOf(b);
  bindCombo(cbHEATOnOff1, H::Flags.off, vltByteXOR_0x80);
  bindCombo(cbHEATarray1, H::ArrayIndex.off, vltByte);
  bindEdit(edHEATPeriod1, H::Period.off, 0, 4294967295.0, vltLongWord);
  // The three filter edits share the field; the shown kind's one is bound.
  for (QLineEdit* e : {edHEATFilterPeriod1, edHEATFilterPeriod2, edHEATFilterPeriod3, edHEATAlarmPeriod1}) unbind(e);
  // The array is indexed by kind, so filters[kind] is the edit on the shown tab. The alarm period
  // edit exists only on the Pressures tab and is bound only for that kind.
  QLineEdit* filters[3] = {edHEATFilterPeriod1, edHEATFilterPeriod2, edHEATFilterPeriod3};
  if (HeatKindKnown(kind)) bindEdit(filters[kind], H::FilterPeriod.off, 0, 4294967295.0, vltLongWord);
  if (kind == hkPressure) bindEdit(edHEATAlarmPeriod1, H::AlarmPeriod.off, 0, 4294967295.0, vltLongWord);
  // Every list is cleared with its signals blocked, so creating checked items does not reach
  // heatItemChanged. Only the shown kind's list is filled again.
  for (unsigned k = 0; k < 3; ++k) {
    QTreeWidget* list = heatListOf(k);
    // The selected row is taken before clearing and selected again after the refill. topLevelItem
    // gives null for -1 or for a row that no longer exists, and then nothing is selected.
    const int selected = SelectedRow(list);
    const QSignalBlocker quiet(list);
    list->clear();
    if (k != kind) continue;
    for (const ListRow& r : HeatRows(b, Separator())) {
      QStringList cells;
      for (const std::string& c : r) cells << Qs(c);
      auto* it = new QTreeWidgetItem(list, cells);
      it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
      // The check box in column 0 shows whether that row is enabled in the block.
      it->setCheckState(0, HeatRowEnabled(b, std::size_t(list->indexOfTopLevelItem(it))) ? Qt::Checked : Qt::Unchecked);
    }
    if (QTreeWidgetItem* it = list->topLevelItem(selected)) {
      list->setCurrentItem(it);
      it->setSelected(true);
    }
  }
  showing_ = false;
}

void TModuleDevicePages::heatTypeChanged(int index) {
  M* cfg = record();
  // Nothing happens while showing_ is set or for a negative index. For known kinds the combo row
  // equals the kind.
  if (!cfg || showing_ || index < 0) return;
  const THeatBlock b = blockAs<THeatBlock>(block());
  const unsigned kind = HeatKindOf(b);
  // The extra entry naming an unknown stored kind changes nothing.
  if (!HeatKindKnown(unsigned(index)) || unsigned(index) == kind) {
    // Puts the combo back on the stored kind, which also removes a stray selection.
    ShowKind(cbHEATType1, kind);
    return;
  }
  // Settings that are not the present kind's defaults are replaced only
  // with the user's word.
  if (!HeatBlockIsTemplate(b) &&
      !Prompt().ask(QStringLiteral("Changing the type to \"%1\" replaces the settings of this HEAT System module with "
                                   "the defaults of that type. Replace them?")
                        .arg(QString::fromUtf8(HeatKindNames[std::size_t(index)])),
                    MessageKind::Warning)) {
    ShowKind(cbHEATType1, kind);
    return;
  }
  // The chosen kind's template replaces the whole block. showHeat then shows the new kind, its tab
  // and its defaults.
  store(HeatTemplates()[std::size_t(index)]);
  showHeat();
}

// Only column 0 holds the check box; changes in other columns are ignored.
void TModuleDevicePages::heatItemChanged(QTreeWidgetItem* item, int column) {
  if (!record() || showing_ || column != 0) return;
  QTreeWidget* list = item->treeWidget();
  const int row = list ? list->indexOfTopLevelItem(item) : -1;
  if (row < 0) return;
  THeatBlock b = blockAs<THeatBlock>(block());
  const bool on = item->checkState(0) == Qt::Checked;
  // A state that has not changed stores nothing, so the block is not written again for the same
  // check.
  if (HeatRowEnabled(b, std::size_t(row)) == on) return;
  SetHeatRowEnabled(b, std::size_t(row), on);
  store(b);
}

// Opens the editor for one row of the shown kind's list and stores the result. An unknown kind, or
// a row at or past kHeatRows for that kind, ends here.
void TModuleDevicePages::editHeatRow(int row) {
  if (!record() || row < 0) return;
  THeatBlock b = blockAs<THeatBlock>(block());
  const unsigned kind = HeatKindOf(b);
  if (!HeatKindKnown(kind) || std::size_t(row) >= kHeatRows[kind]) return;
  const std::size_t r = std::size_t(row);
  const char sep = Separator();
  TfmScriptEditor ed(false, window_);
  // Each validate reads every field before it gives the entry; nothing is
  // stored unless all of them are good.
  if (kind == hkPressure) {
    using P = THeatPressure;
    ed.setPage(TfmScriptEditor::kHeatPressure, QStringLiteral("HEAT System Pressure parameters"));
    const P p = b.get(H::Pressures[r]);
    ed.edHEATPmin1->setText(QString::number(p.get(P::Pmin)));
    ed.edHEATPmax1->setText(QString::number(p.get(P::Pmax)));
    ed.edHEATImin1->setText(QString::number(p.get(P::Imin)));
    ed.edHEATImax1->setText(QString::number(p.get(P::Imax)));
    ed.edHEATMIN1->setText(Tenths(p.get(P::Min)));
    ed.edHEATMAX1->setText(Tenths(p.get(P::Max)));
    P out = p;
    // validate runs when the dialog is accepted. It returns the first error text, or an empty
    // string after writing all six values into out. The four byte fields are checked against
    // 0..255, and MIN and MAX are parsed as tenths within 0..65535.
    ed.validate = [&]() -> QString {
      QString why;
      const std::pair<QLineEdit*, const char*> bytes[] = {
          {ed.edHEATPmin1, "Pmin"}, {ed.edHEATPmax1, "Pmax"}, {ed.edHEATImin1, "Imin"}, {ed.edHEATImax1, "Imax"}};
      unsigned v[4];
      for (int k = 0; k < 4; ++k) {
        const auto n = TfmScriptEditor::number(bytes[k].first, QString::fromLatin1(bytes[k].second), 0, 255, why);
        if (!n) return why;
        v[k] = *n;
      }
      const auto mn = ParseHeatTenths(ed.edHEATMIN1->text().toStdString(), sep, 0, 65535);
      if (!mn) return QStringLiteral("MIN must be a number from 0 to %1 (\"%2\" is not).").arg(Tenths(65535), ed.edHEATMIN1->text());
      const auto mx = ParseHeatTenths(ed.edHEATMAX1->text().toStdString(), sep, 0, 65535);
      if (!mx) return QStringLiteral("MAX must be a number from 0 to %1 (\"%2\" is not).").arg(Tenths(65535), ed.edHEATMAX1->text());
      out.set(P::Pmin, v[0]);
      out.set(P::Pmax, v[1]);
      out.set(P::Imin, v[2]);
      out.set(P::Imax, v[3]);
      out.set(P::Min, *mn);
      out.set(P::Max, *mx);
      return {};
    };
    // The record can be let go while the modal dialog is open, so it is checked again. The block
    // is also read again, so that only this row is replaced.
    if (RunDialog(ed) != QDialog::Accepted || !record()) return;
    b = blockAs<THeatBlock>(block());
    b.set(H::Pressures[r], out);
  } else if (kind == hkTemperatures) {
    using T = THeatTemperature;
    ed.setPage(TfmScriptEditor::kHeatTemperature, QStringLiteral("HEAT System Temeperatures parameters"));
    const T t = b.get(H::Temperatures[r]);
    const unsigned name = t.get(T::Name);
    ed.cbTemperSensorName2->setCurrentIndex(name < HeatSensorNames.size() ? int(name) : -1);
    ed.edHEATMIN2->setText(Tenths(t.get(T::Min)));
    ed.edHEATMAX2->setText(Tenths(t.get(T::Max)));
    T out = t;
    ed.validate = [&]() -> QString {
      if (ed.cbTemperSensorName2->currentIndex() < 0) return QStringLiteral("Choose a sensor name.");
      // Temperature limits use the signed range -32768..32767, not the 0..65535 range of the
      // pressure limits.
      const auto mn = ParseHeatTenths(ed.edHEATMIN2->text().toStdString(), sep, -32768, 32767);
      if (!mn)
        return QStringLiteral("MIN must be a number from %1 to %2 (\"%3\" is not).")
            .arg(Tenths(-32768), Tenths(32767), ed.edHEATMIN2->text());
      const auto mx = ParseHeatTenths(ed.edHEATMAX2->text().toStdString(), sep, -32768, 32767);
      if (!mx)
        return QStringLiteral("MAX must be a number from %1 to %2 (\"%3\" is not).")
            .arg(Tenths(-32768), Tenths(32767), ed.edHEATMAX2->text());
      out.set(T::Name, ed.cbTemperSensorName2->currentIndex());
      out.set(T::Min, *mn);
      out.set(T::Max, *mx);
      return {};
    };
    if (RunDialog(ed) != QDialog::Accepted || !record()) return;
    b = blockAs<THeatBlock>(block());
    b.set(H::Temperatures[r], out);
  } else {
    ed.setPage(TfmScriptEditor::kHeatInputs, QStringLiteral("HEAT System inputs parameters"));
    const unsigned v = b.get(H::Inputs[r]);
    ed.cbInputsType1->setCurrentIndex(v < HeatInputNames.size() ? int(v) : -1);
    // chosen stays -1 unless validate passes, and only an accepted dialog reaches the write.
    int chosen = -1;
    ed.validate = [&]() -> QString {
      if (ed.cbInputsType1->currentIndex() < 0) return QStringLiteral("Choose an input type.");
      chosen = ed.cbInputsType1->currentIndex();
      return {};
    };
    if (RunDialog(ed) != QDialog::Accepted || !record()) return;
    b = blockAs<THeatBlock>(block());
    b.set(H::Inputs[r], chosen);
  }
  // The kind may not change while the dialog is open, but the block is
  // read again, so nothing else of it is overwritten.
  if (HeatKindOf(b) != kind) return;
  // After storing, only the sub-page is shown again, which keeps the selected row.
  store(b);
  showHeatSubPage();
}

}  // namespace tarn::ui
