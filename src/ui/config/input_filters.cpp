/*
 * Installs key filters and after-edit rules on QLineEdits. Each Use* call creates a KeyRuleFilter
 * owned by the box; it inspects key presses and lets a rule function accept, refuse or replace
 * each typed character. The octet and word variants also hook textEdited so that a replacement
 * returned by a rule overwrites the text. The Int rule asks one query, shared across the process
 * and set by SetIntKeyHexQuery, on every key.
 */
#include "ui/config/input_filters.h"

#include <QKeyEvent>
#include <QLocale>

#include "core/config/input_rules.h"

namespace tarn::ui {

namespace {

// A function-local static, so the query exists before its first use and is shared by every Int
// filter.
std::function<bool()>& HexQuery() {
  static std::function<bool()> q;
  return q;
}

enum class Rule { Int, Digits, Hex, Float };

class KeyRuleFilter : public QObject {
 public:
  // The box is the filter's parent, so the filter is deleted with the box and can be found among
  // its children by SetFloatKeysSeparator.
  KeyRuleFilter(QLineEdit* box, Rule rule, char32_t separator)
      : QObject(box), box_(box), rule_(rule), separator_(separator) {
    setObjectName(QStringLiteral("keyRuleFilter"));
    box->installEventFilter(this);
  }
  void setSeparator(char32_t s) { separator_ = s; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Only key presses on the filter's own box are judged; every other event passes.
    if (watched != box_ || e->type() != QEvent::KeyPress) return false;
    const QString typed = static_cast<QKeyEvent*>(e)->text();
    if (typed.isEmpty()) return false;
    QString insert;
    for (char32_t c : typed.toUcs4()) {
      // A control character anywhere in the text lets the whole key through unchanged, as with
      // backspace or Ctrl+C.
      if (c < 0x20 || c == 0x7F) return false;  // not typed text
      const std::optional<char32_t> r = apply(c);
      // One refused character drops the whole key press.
      if (!r) return true;  // refused: nothing inserted
      insert += QString::fromUcs4(&*r, 1);
    }
    // When no rule changed anything, QLineEdit handles the key itself. Otherwise the changed text
    // is inserted and the original key is swallowed, so 'a' in a hex box arrives as 'A'.
    if (insert == typed) return false;
    box_->insert(insert);
    return true;
  }

 private:
  std::optional<char32_t> apply(char32_t c) const {
    switch (rule_) {
      // Hex digits are allowed only when a query is set and it returns true.
      case Rule::Int: return IntKeyRule(c, HexQuery() && HexQuery()());
      case Rule::Digits: return IntKeyRule(c, false);
      case Rule::Hex: return HexKeyRule(c);
      case Rule::Float: return FloatKeyRule(c, separator_);
    }
    return std::nullopt;
  }
  QLineEdit* box_;
  Rule rule_;
  char32_t separator_;
};

// The rule returns nullopt to keep the text, or a replacement that is written back. setText does
// not emit textEdited, so the handler does not run again.
void AfterKey(QLineEdit* box, std::optional<std::string> (*rule)(const std::string&)) {
  QObject::connect(box, &QLineEdit::textEdited, box, [box, rule](const QString& text) {
    if (const auto replacement = rule(text.toStdString())) box->setText(QString::fromStdString(*replacement));
  });
}

}  // namespace

void SetIntKeyHexQuery(std::function<bool()> query) { HexQuery() = std::move(query); }

void UseIntKeys(QLineEdit* box) { new KeyRuleFilter(box, Rule::Int, U'.'); }

void UseOctetKeys(QLineEdit* box) {
  UseIntKeys(box);
  box->setMaxLength(3);
  AfterKey(box, &Int256AfterKey);
}

void UseWordKeys(QLineEdit* box) {
  UseIntKeys(box);
  AfterKey(box, &Int65535AfterKey);
}

void UseDigitKeys(QLineEdit* box) { new KeyRuleFilter(box, Rule::Digits, U'.'); }

void UseDigitOctetKeys(QLineEdit* box) {
  UseDigitKeys(box);
  box->setMaxLength(3);
  AfterKey(box, &Int256AfterKey);
}

void UseDigitWordKeys(QLineEdit* box) {
  UseDigitKeys(box);
  AfterKey(box, &Int65535AfterKey);
}

void UseHexKeys(QLineEdit* box) { new KeyRuleFilter(box, Rule::Hex, U'.'); }

void UseFloatKeys(QLineEdit* box, char32_t decimalSeparator) { new KeyRuleFilter(box, Rule::Float, decimalSeparator); }

void SetFloatKeysSeparator(QLineEdit* box, char32_t decimalSeparator) {
  for (QObject* o : box->children())
    if (auto* f = dynamic_cast<KeyRuleFilter*>(o)) f->setSeparator(decimalSeparator);
}

char32_t LocaleDecimalSeparator() {
  // Falls back to '.' when the locale's decimal point yields no code points.
  const QList<uint> c = QLocale().decimalPoint().toUcs4();
  return c.isEmpty() ? U'.' : char32_t(c.front());
}

}  // namespace tarn::ui
