#pragma once
// Showing record fields in page controls and taking them back, one field per
// call. Taking back never fails as a whole: a box whose text does not convert
// (or holds a value the field cannot store) leaves its field as it was, a list
// with no entry chosen leaves its field, and a control that still shows what
// the field holds leaves the field's bytes alone (a flag byte of 2, a Single
// with more digits than the box shows).
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <array>
#include <limits>

#include "core/common/device_text.h"
#include "core/common/record.h"
#include "core/config/input_rules.h"
#include "core/config/network_records.h"
#include "ui/config/radio_group.h"

namespace tarn::ui {

using Octets = std::array<QLineEdit*, 4>;

inline QString Qu(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string Uq(const QString& s) { return s.toStdString(); }

// Decimal numbers.
template <std::size_t N, typename T>
void ShowNumber(QLineEdit* box, const Record<N>& r, Scalar<T> f) {
  box->setText(QString::number(static_cast<long long>(r.get(f))));
}
template <std::size_t N, typename T>
void TakeNumber(const QLineEdit* box, Record<N>& r, Scalar<T> f) {
  static_assert(!std::is_same_v<T, float>, "Singles are taken back with TakeDecimal");
  if (const auto v = StrictDecimal(Uq(box->text()), std::numeric_limits<T>::min(), std::numeric_limits<T>::max()))
    r.set(f, *v);
}

// One byte as two hexadecimal digits (MAC boxes).
template <std::size_t N>
void ShowHexByte(QLineEdit* box, const Record<N>& r, U8 f) {
  box->setText(Qu(HexByte(r.get(f))));
}
template <std::size_t N>
void TakeHexByte(const QLineEdit* box, Record<N>& r, U8 f) {
  if (const auto v = StrictHex(Uq(box->text()), 0xFF)) r.set(f, *v);
}

// An address, one octet per box.
template <std::size_t N>
void ShowOctets(const Octets& boxes, const Record<N>& r, Sub<Taddr> a) {
  for (std::size_t i = 0; i < boxes.size(); ++i) ShowNumber(boxes[i], r, Nested(a, U8{i}));
}
template <std::size_t N>
void TakeOctets(const Octets& boxes, Record<N>& r, Sub<Taddr> a) {
  for (std::size_t i = 0; i < boxes.size(); ++i) TakeNumber(boxes[i], r, Nested(a, U8{i}));
}

// Flag bytes (0 off, anything else on) and single bits.
template <std::size_t N>
void ShowFlag(QCheckBox* box, const Record<N>& r, U8 f) {
  box->setChecked(r.get(f) != 0);
}
template <std::size_t N>
void TakeFlag(const QCheckBox* box, Record<N>& r, U8 f) {
  if ((r.get(f) != 0) != box->isChecked()) r.set(f, box->isChecked() ? 1 : 0);
}
template <std::size_t N>
void ShowBit(QCheckBox* box, const Record<N>& r, Bit f) {
  box->setChecked(r.get(f));
}
template <std::size_t N>
void TakeBit(const QCheckBox* box, Record<N>& r, Bit f) {
  r.set(f, box->isChecked());
}

// List indexes (combo boxes and radio groups); a stored index the list does
// not have shows no entry.
template <typename List, std::size_t N>
void ShowIndex(List* list, const Record<N>& r, U8 f) {
  const int v = r.get(f);
  list->setCurrentIndex(v < list->count() ? v : -1);
}
template <std::size_t N>
void ShowIndex(TRadioGroup* list, const Record<N>& r, U8 f) {
  list->setItemIndex(r.get(f));
}
inline int ChosenIndex(const QComboBox* list) { return list->currentIndex(); }
inline int ChosenIndex(const TRadioGroup* list) { return list->itemIndex(); }
template <typename List, std::size_t N>
void TakeIndex(const List* list, Record<N>& r, U8 f) {
  const int v = ChosenIndex(list);
  if (v >= 0 && v != r.get(f)) r.set(f, v);
}

// Texts in the device code page, cut to maxChars on the way back.
// A text that fills its whole field (16 characters read from a device) is
// shown whole and, while unchanged, left as it is on the way back.
template <std::size_t N>
void ShowText(QLineEdit* box, const Record<N>& r, Text f) {
  const QString text = Qu(GetDeviceText(r, f));
  // The box's own limit, remembered before it is first widened.
  if (!box->property("baseMaxLength").isValid()) box->setProperty("baseMaxLength", box->maxLength());
  const int base = box->property("baseMaxLength").toInt();
  box->setMaxLength(std::max(base, static_cast<int>(text.size())));
  box->setText(text);
}
template <std::size_t N>
void TakeText(const QLineEdit* box, Record<N>& r, Text f, std::size_t maxChars) {
  if (box->text() == Qu(GetDeviceText(r, f))) return;
  SetDeviceText(r, f, Uq(box->text()), maxChars);
}

// Singles as "#0.0###" in the locale's notation.
inline QString DecimalText(float v, char32_t sep) { return Qu(FormatDecimal(v, 1, 4, sep)); }
template <std::size_t N>
void TakeDecimal(const QString& text, Record<N>& r, F32 f, char32_t sep) {
  if (text == DecimalText(r.get(f), sep)) return;  // unchanged: the stored value stays exact
  if (const auto v = StrictFloat(Uq(text), sep)) r.set(f, *v);
}

}  // namespace tarn::ui
