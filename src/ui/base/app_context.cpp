/*
 * Keeps the one program-wide AppContext in a file-local pointer. InitApp fills a fresh context
 * step by step and swaps it in only at the end, and App makes an empty context when InitApp has
 * not run.
 */
#include "ui/base/app_context.h"

#include <memory>

namespace tarn::ui {

namespace {
std::unique_ptr<AppContext> g_app;
}

AppContext& InitApp(const QString& executablePath, const QString& currentDir) {
  auto ctx = std::make_unique<AppContext>();
  ctx->paths = ComputeProgramPaths(Us(executablePath));
  MigrateFirstStart(ctx->paths, Us(currentDir), Us(executablePath));
  ctx->settings = Settings(ctx->paths.SettingsFileName);
  ctx->values = LoadProgramValues(ctx->settings);
  ctx->fileVersion = QStringLiteral(TARN_VERSION);
  g_app = std::move(ctx);
  return *g_app;
}

AppContext& App() {
  if (!g_app) g_app = std::make_unique<AppContext>();
  return *g_app;
}

// Takes the length from the std::string, so embedded NUL bytes are kept.
QString Qs(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
std::string Us(const QString& s) { return s.toUtf8().toStdString(); }

}  // namespace tarn::ui
