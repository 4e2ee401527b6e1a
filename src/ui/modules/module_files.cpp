/*
 * Serves the module panel's file buttons: saving the selected slot to a .bin, loading a .bin into
 * it, and saving or reading the whole record as a .modconf. Each action works on the editor's
 * record and returns at once when none is held. Reads accept only files of exactly the expected
 * size. A load into a slot that holds a module, or a full read over unsaved edits, first asks the
 * user, then hands back to the editor (slotReplaced, ShowModuleConfig) so the pages and the
 * baseline follow.
 */
#include "ui/modules/module_files.h"

#include <QFileInfo>

#include "core/modules/module_types.h"
#include "core/shell/ini.h"
#include "ui/modules/module_editor.h"
#include "ui/base/app_context.h"
#include "ui/base/user_prompt.h"

namespace tarn::ui {

namespace {
using M = TFullModuleConfig;

QString Qu8(const std::string& s) { return QString::fromStdString(s); }

const char* const kBinFilter = "Binary files (*.bin)";
const char* const kModconfFilter = "Binary modules config files (*.modconf)";

// The folder last used for .bin files, or the program settings directory when none has been
// remembered yet.
QString ModuleDir() { return Qs(App().settings.readText("ModuleDir", App().paths.ProgramSettingsDir)); }
void RememberModuleDir(const QString& file) {
  App().settings.writeText("ModuleDir", Us(QFileInfo(file).absolutePath()));
}
// Appends ext only when the chosen name has no suffix at all: "cfg" becomes "cfg.bin", but
// "cfg.old" is kept as it is.
QString WithExtension(QString path, const char* ext) {
  if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + QLatin1String(ext);
  return path;
}
bool WriteFile(const QString& path, const std::string& bytes) {
  if (WriteFileAtomic(Us(path), bytes)) return true;
  Prompt().message(QStringLiteral("Cannot write file \"%1\"").arg(path), MessageKind::Error);
  return false;
}
// The bytes of a file of exactly `size` bytes; nothing for any other file.
std::optional<std::string> ReadExactly(const QString& path, std::size_t size) {
  std::string bytes;
  // Reading at most size + 1 bytes lets a longer file show up as one byte too many: with size 10,
  // an 11-byte file reads 11 bytes and is refused, and so is a 9-byte one.
  if (!ReadFileBytes(Us(path), bytes, size + 1) || bytes.size() != size) return std::nullopt;
  return bytes;
}
}  // namespace

bool ModuleFiles::askBeforeReplacing(const QString& what) {
  // With no unsaved edits there is nothing to lose, so no question is asked.
  if (!editor_.edited()) return true;
  return Prompt().ask(QStringLiteral("The module pages have changes that were not written to the device or saved.\n\n"
                                     "%1 replaces them. Discard the changes?")
                          .arg(what),
                      MessageKind::Warning);
}

void ModuleFiles::saveModule() {
  const M* cfg = editor_.record();
  if (!cfg) return;
  const int slot = editor_.selectedSlot();
  // An empty slot has nothing to save, so no dialog opens.
  if (cfg->type(static_cast<std::size_t>(slot)) == mtEmpty) return;
  FileDialogRequest req;
  req.title = QStringLiteral("Save module configuration");
  req.folder = ModuleDir();
  req.filter = QString::fromLatin1(kBinFilter);
  const QString caption = editor_.slotCaption(slot);
  req.fileName = Qu8(ProposedModuleFileName(caption.toStdString()));
  const QString chosen = Prompt().saveFile(req);
  if (chosen.isEmpty()) return;
  const QString path = WithExtension(chosen, "bin");
  // The folder is remembered before the write, so it is kept even when writing then fails.
  RememberModuleDir(path);
  WriteFile(path, ModuleFileBytes(*cfg, static_cast<std::size_t>(slot)));
}

void ModuleFiles::loadModule() {
  M* cfg = editor_.record();
  if (!cfg) return;
  FileDialogRequest req;
  req.title = QStringLiteral("Open module configuration");
  req.folder = ModuleDir();
  req.filter = QString::fromLatin1(kBinFilter);
  const QString chosen = Prompt().openFile(req);
  if (chosen.isEmpty()) return;
  const auto bytes = ReadExactly(chosen, kModuleFileSize);
  if (!bytes) {
    Prompt().message(QStringLiteral("Unknown file"), MessageKind::Warning);
    return;
  }
  // The folder is remembered only for a file of the right size.
  RememberModuleDir(chosen);
  const int slot = editor_.selectedSlot();
  const unsigned type = cfg->type(static_cast<std::size_t>(slot));
  // A slot holding a module keeps it unless the user agrees.
  if (type != mtEmpty &&
      !Prompt().ask(QStringLiteral("Slot %1 holds a module (%2). Replace its settings with the file \"%3\"?")
                        .arg(slot + 1)
                        .arg(Qu8(ModuleTypeDisplayName(type)), QFileInfo(chosen).fileName()),
                    MessageKind::Warning))
    return;
  // The slot is overwritten in place in the record; slotReplaced then lets the editor bring its
  // pages up to date.
  TakeModuleFile(*bytes, *cfg, static_cast<std::size_t>(slot));
  editor_.slotReplaced();
}

bool ModuleFiles::saveFullTo(const QString& path) {
  M* cfg = editor_.record();
  if (!cfg) return false;
  // The panel is taken back into a copy, so a refused box leaves the record unchanged and nothing
  // is written.
  TFullModuleConfig out = *cfg;
  if (!editor_.StoreModuleConfig(out)) return false;
  if (!WriteFile(path, std::string(out.bytes.begin(), out.bytes.end()))) return false;
  // The saved copy becomes the shown, sealed record with no edits only after the write has
  // succeeded.
  editor_.takeSaved(out);
  return true;
}

void ModuleFiles::saveFull() {
  const M* cfg = editor_.record();
  if (!cfg) return;
  FileDialogRequest req;
  req.title = QStringLiteral("Save full module configuration");
  req.folder = Qs(App().paths.ProgramSettingsDir);
  req.filter = QString::fromLatin1(kModconfFilter);
  req.fileName = QStringLiteral("Modules full config name");
  const QString chosen = Prompt().saveFile(req);
  if (chosen.isEmpty()) return;
  // A record whose checksum was wrong is sealed only with the user's word.
  if (editor_.shownWithBadSeal() &&
      !Prompt().ask(QStringLiteral("The checksum of this module configuration did not match its settings when it was "
                                   "read. Saving seals it anew, as if its settings were sound.\n\nSave it?"),
                    MessageKind::Warning))
    return;
  // saveFullTo shows its own message on failure, so its result is not needed here.
  saveFullTo(WithExtension(chosen, "modconf"));
}

void ModuleFiles::readFull() {
  M* cfg = editor_.record();
  if (!cfg) return;
  FileDialogRequest req;
  req.title = QStringLiteral("Read full module configuration");
  req.folder = Qs(App().paths.ProgramSettingsDir);
  req.filter = QString::fromLatin1(kModconfFilter);
  const QString chosen = Prompt().openFile(req);
  if (chosen.isEmpty()) return;
  const auto bytes = ReadExactly(chosen, kFullModuleFileSize);
  if (!bytes) {
    Prompt().message(QStringLiteral("Unknown file"), MessageKind::Warning);
    return;
  }
  // The size check runs before this question, so an unknown file never prompts about discarding
  // edits.
  if (!askBeforeReplacing(QStringLiteral("Reading \"%1\"").arg(QFileInfo(chosen).fileName()))) return;
  TakeFullModuleFile(*bytes, *cfg);
  // Showing the record with the file as its source makes what was read the new baseline for the
  // unsaved-edits mark.
  editor_.ShowModuleConfig(*cfg, RecordSource::loadedFrom(Us(chosen)));
  if (editor_.fullConfigRead) editor_.fullConfigRead(chosen);
  emit editor_.recordChanged();
}

}  // namespace tarn::ui
