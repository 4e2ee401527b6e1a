#pragma once
// The key rules of the number boxes, installed on line edits. A key the rule
// refuses inserts nothing; a key the rule changes (a-f to upper case, '.' to
// the locale's separator) inserts the changed character. Control keys
// (backspace, cursor keys, copy and paste) pass; a pasted text is judged when
// the page is taken back, where a box that does not convert keeps its field.
// After-key rules run on every edit made by the user, never on a text the
// program puts into the box.
#include <QLineEdit>
#include <functional>

namespace tarn::ui {

// OnIntKeyPress: digits. The hexadecimal exception (module types whose
// numbers are entered in hexadecimal) asks this query; the module tree sets
// it to whether such a module is selected. Without a query: digits only.
void SetIntKeyHexQuery(std::function<bool()> query);

void UseIntKeys(QLineEdit* box);                 // OnIntKeyPress
void UseOctetKeys(QLineEdit* box);               // OnIntKeyPress, OnInt256KeyUp, at most 3 characters
void UseWordKeys(QLineEdit* box);                // OnIntKeyPress, OnInt65535KeyUp
// The same rules without the hexadecimal exception, for boxes outside the
// module pages (ports and addresses of the device directory): digits only.
void UseDigitKeys(QLineEdit* box);
void UseDigitOctetKeys(QLineEdit* box);  // at most 3 characters, 256 or more becomes "255"
void UseDigitWordKeys(QLineEdit* box);   // above 65535 becomes the remainder after division by 65535
void UseHexKeys(QLineEdit* box);                 // edHEXKeyPress / HEXKeyPress
void UseFloatKeys(QLineEdit* box, char32_t decimalSeparator);  // edFloatKeyPress
// Changes the separator of a box set up with UseFloatKeys.
void SetFloatKeysSeparator(QLineEdit* box, char32_t decimalSeparator);

// The locale's decimal separator.
char32_t LocaleDecimalSeparator();

}  // namespace tarn::ui
