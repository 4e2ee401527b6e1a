#pragma once
// What the whole program shares once start-up has run: where its files are,
// the settings store, the values loaded from it, and the program version.
#include <QString>

#include "core/shell/settings.h"

namespace tarn::ui {

struct AppContext {
  ProgramPaths paths;
  Settings settings{std::string()};
  ProgramValues values;
  QString fileVersion;
};

// Computes the paths for executablePath, runs the first-start migration from
// currentDir, and loads the program values. Replaces any earlier context.
AppContext& InitApp(const QString& executablePath, const QString& currentDir);
// The context in force. InitApp must have run.
AppContext& App();

QString Qs(const std::string& utf8);
std::string Us(const QString& s);

}  // namespace tarn::ui
