/*
 * Implements CliContext's output helpers and two conversions for command-line text. fail writes
 * "tarnctl: " plus the text to stderr and, under --json, also prints a JSON error object on
 * stdout. confirm asks only when input is a terminal. ArgumentText decodes UTF-8 and maps each
 * byte that is not part of a valid sequence to U+DC00 plus that byte. FileName turns
 * U+DC80..U+DCFF back into those bytes, so a file name survives the trip through QString.
 */
#include "cli/cli_context.h"

#include <QJsonDocument>

namespace tarn::cli {

int CliContext::fail(const QString& text, int code) const {
  if (err) err(QStringLiteral("tarnctl: ") + text + QLatin1Char('\n'));
  if (json && out) {
    QJsonObject doc;
    doc[QStringLiteral("error")] = text;
    printJson(doc);
  }
  return code;
}

void CliContext::printJson(const QJsonObject& doc) const {
  if (out) out(QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
}

// Any answer other than y or yes is a no, with case and surrounding spaces ignored, and end of
// input counts as a no as well.
bool CliContext::confirm(const QString& question) const {
  if (!inputIsTerminal || !readLine) return false;
  if (err) err(question + QStringLiteral(" [y/N] "));
  const std::optional<QString> answer = readLine();
  if (!answer) return false;
  const QString a = answer->trimmed().toLower();
  return a == QLatin1String("y") || a == QLatin1String("yes");
}

QString Counted(long long n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QString::fromLatin1(n == 1 ? one : many));
}

QString ArgumentText(const QByteArray& bytes) {
  QString out;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  for (qsizetype i = 0; i < n;) {
    const unsigned char c = p[i];
    // The lead byte sets the sequence length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3 and
    // 11110xxx 4; continuation bytes and 0xF8..0xFF give 0 and are stray.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    bool good = len > 0 && i + len <= n;
    for (int k = 1; good && k < len; ++k) {
      good = (p[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    good = good && !(len == 2 && cp < 0x80) && !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000) &&
           !(cp >= 0xD800 && cp <= 0xDFFF) && cp <= 0x10FFFF;
    // Only the first byte of a bad sequence is mapped, so a lone 0xC3 becomes U+DCC3; decoding
    // resumes at the next byte, and any continuation bytes after it are mapped one by one.
    if (!good) {
      out += QChar(char16_t(0xDC00 + c));
      ++i;
      continue;
    }
    // Code points above U+FFFF become a surrogate pair, so U+1F600 gives 0xD83D then 0xDE00.
    if (cp >= 0x10000) {
      out += QChar(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      out += QChar(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out += QChar(char16_t(cp));
    }
    i += len;
  }
  return out;
}

std::string FileName(const QString& name) {
  std::string out;
  for (qsizetype i = 0; i < name.size(); ++i) {
    const char16_t u = name[i].unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < name.size() && QChar::isLowSurrogate(name[i + 1].unicode())) {
      out += QString(name.mid(i, 2)).toUtf8().toStdString();
      ++i;
    } else if (u >= 0xDC80 && u <= 0xDCFF) {
      out += char(u - 0xDC00);  // a byte of the name that was not UTF-8
    } else {
      out += QString(name[i]).toUtf8().toStdString();
    }
  }
  return out;
}

}  // namespace tarn::cli
