#pragma once
// The commands of tarnctl. Each command is one row: its name, what it takes,
// its own options and its function; a new command is a new row (archives,
// firmware, conversions and the fleet add theirs).
#include <QCommandLineParser>
#include <QStringList>
#include <vector>

#include "cli/cli_context.h"

namespace tarn::cli {

struct CliCommand {
  const char* name;
  const char* arguments;  // "TARGET -o FILE.devconf"
  const char* summary;
  // The command's own options and positional arguments (--json, --help and
  // --timeout are everyone's).
  void (*addOptions)(QCommandLineParser& parser);
  int (*run)(CliContext& ctx, const QCommandLineParser& parser);
};

const std::vector<CliCommand>& Commands();

// tarnctl's whole command line (arguments[0] is the program). Returns the
// exit code.
int RunTarnctl(const QStringList& arguments, CliContext& ctx);

// The commands, one file each.
void AddDiscoverOptions(QCommandLineParser& p);
int RunDiscover(CliContext& ctx, const QCommandLineParser& p);
void AddTargetOnly(QCommandLineParser& p);
int RunInfo(CliContext& ctx, const QCommandLineParser& p);
void AddReadOptions(QCommandLineParser& p);
int RunReadConfig(CliContext& ctx, const QCommandLineParser& p);
int RunReadModules(CliContext& ctx, const QCommandLineParser& p);
void AddWriteOptions(QCommandLineParser& p);
void AddWriteModulesOptions(QCommandLineParser& p);
int RunWriteConfig(CliContext& ctx, const QCommandLineParser& p);
int RunWriteModules(CliContext& ctx, const QCommandLineParser& p);
void AddDiffOptions(QCommandLineParser& p);
int RunDiff(CliContext& ctx, const QCommandLineParser& p);
void AddBackupsOptions(QCommandLineParser& p);
int RunBackups(CliContext& ctx, const QCommandLineParser& p);
void AddArchiveOptions(QCommandLineParser& p);
int RunArchive(CliContext& ctx, const QCommandLineParser& p);
void AddTarnOptions(QCommandLineParser& p);
int RunTarn(CliContext& ctx, const QCommandLineParser& p);
void AddFlashOptions(QCommandLineParser& p);
int RunFlash(CliContext& ctx, const QCommandLineParser& p);
void AddVerifyOptions(QCommandLineParser& p);
int RunVerify(CliContext& ctx, const QCommandLineParser& p);
void AddConvertOptions(QCommandLineParser& p);
int RunConvert(CliContext& ctx, const QCommandLineParser& p);
void AddImageInfoOptions(QCommandLineParser& p);
int RunImageInfo(CliContext& ctx, const QCommandLineParser& p);
void AddMeterListOptions(QCommandLineParser& p);
int RunMeterList(CliContext& ctx, const QCommandLineParser& p);
void AddWaveListOptions(QCommandLineParser& p);
int RunWaveList(CliContext& ctx, const QCommandLineParser& p);
void AddFleetOptions(QCommandLineParser& p);
int RunFleet(CliContext& ctx, const QCommandLineParser& p);

}  // namespace tarn::cli
