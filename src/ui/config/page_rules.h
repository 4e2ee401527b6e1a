#pragma once
// Small helpers for the settings pages' enable/show rules.
#include <QCheckBox>
#include <QComboBox>
#include <QWidget>
#include <initializer_list>

namespace tarn::ui::rules {

inline void Enable(bool on, std::initializer_list<QWidget*> ws) {
  for (QWidget* w : ws) w->setEnabled(on);
}
inline void Show(bool on, std::initializer_list<QWidget*> ws) {
  for (QWidget* w : ws) w->setVisible(on);
}
inline bool Ticked(const QCheckBox* c) { return c->isChecked(); }

// "Connection type": Ethernet, GPRS, Ethernet and GPRS.
constexpr int kEthernet = 0, kGprs = 1, kEthernetAndGprs = 2;

// A UART "Interface" list may show "GPRS" only on a GPRS connection.
inline void GprsOnlyWithGprs(QComboBox* interfaceList, int T) {
  constexpr int kInterfaceEthernet = 0, kInterfaceGprs = 1;
  if (interfaceList->currentIndex() == kInterfaceGprs && T != kEthernetAndGprs)
    interfaceList->setCurrentIndex(kInterfaceEthernet);
}

}  // namespace tarn::ui::rules
