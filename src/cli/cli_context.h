#pragma once
// What a tarnctl command runs with: where its output goes, whether it may
// ask, where the data folder is, and how it reaches devices.
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "net/link/link_timings.h"

namespace tarn::net {
class HidBackend;
struct UpdateTimings;
}

namespace tarn::cli {

// Exit codes of every command.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;  // a device or a file failed (message on stderr)
constexpr int kExitUsage = 2;   // the command line was wrong
// Nothing was done because it was not confirmed: the question was answered
// no, there was no terminal to ask on and no --yes, or flash without --yes.
constexpr int kExitDeclined = 3;

struct CliContext {
  std::function<void(const QString&)> out;  // stdout
  std::function<void(const QString&)> err;  // stderr
  // One line typed on the terminal; nothing at the end of input.
  std::function<std::optional<QString>()> readLine;
  bool inputIsTerminal = false;
  bool errorIsTerminal = false;  // progress is shown only then

  QString dataFolder;                   // backups go under it
  net::HidBackend* hid = nullptr;       // USB targets; the system's devices when null
  // The update list's waits (restart, pauses); the device's own when null.
  const net::UpdateTimings* updateTimings = nullptr;
  int replyTimeoutMs = net::DefaultLinkTimings().replyTimeoutMs;
  bool json = false;                    // --json: one JSON document on stdout

  // "tarnctl: <text>" on stderr; returns code.
  int fail(const QString& text, int code = kExitFailed) const;
  // The JSON document of a command (only with --json).
  void printJson(const QJsonObject& doc) const;
  // Asks a yes/no question on the terminal. False without a terminal.
  bool confirm(const QString& question) const;
};

// "1 meter", "2 meters".
QString Counted(long long n, const char* one, const char* many);

// File names keep their bytes. A command-line argument that is not valid
// UTF-8 is read with each stray byte as U+DC80..U+DCFF (ArgumentText), and
// FileName gives those bytes back, so such a file is opened and written
// under its own name.
QString ArgumentText(const QByteArray& bytes);
std::string FileName(const QString& name);

}  // namespace tarn::cli
