#pragma once
// A command's conversation with one device: the target as typed, the
// headless client, progress on a terminal, and failures as messages.
#include <QJsonArray>
#include <QJsonObject>
#include <memory>
#include <vector>

#include "cli/cli_context.h"
#include "core/common/named_fields.h"
#include "core/config/config_transfer.h"
#include "net/link/device_client.h"

namespace tarn::cli {

class DeviceSession {
 public:
  explicit DeviceSession(CliContext& ctx);
  ~DeviceSession();

  // Parses and opens the target. On failure the message is out and
  // exitCode holds 2 (a target that is not one) or 1 (no connection).
  bool open(const QString& targetText, int& exitCode);
  // Runs one transfer to its end; a failure is reported ("tarnctl: TARGET:
  // reason") and gives exit code 1.
  bool run(const std::shared_ptr<TransferEngine>& engine, int& exitCode);

  QString name() const { return client_.targetText(); }
  net::DeviceClient& client() { return client_; }

 private:
  CliContext& ctx_;
  net::DeviceClient client_;
  QString step_;
  bool progressShown_ = false;
};

// "BOILER-ROOM (ID 1300417, BREL, version 247)"
QString SummaryLine(const DeviceSummary& s);
QJsonObject SummaryJson(const DeviceSummary& s);
// Named values as an object keyed by field path: numbers, flags (true/false)
// and texts.
QJsonObject ValuesJson(const std::vector<FieldValue>& values);
QJsonArray ChangesJson(const std::vector<FieldChange>& changes);
QString Q(const std::string& s);

}  // namespace tarn::cli
