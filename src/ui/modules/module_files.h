#pragma once
// The module panel's files: the selected slot to and from a .bin module
// file, the whole record to and from a .modconf, with their dialogs, the
// remembered folder and the questions before anything is replaced or a
// record with a bad checksum is sealed anew.
#include <QString>

namespace tarn::ui {

class TModuleEditor;

class ModuleFiles {
 public:
  explicit ModuleFiles(TModuleEditor& editor) : editor_(editor) {}

  void saveModule();  // selected slot to a .bin
  void loadModule();  // a .bin into the selected slot
  void saveFull();    // the record to a .modconf
  void readFull();    // a .modconf over the record
  // Writes the record (panel taken back, sealed) to path atomically; false
  // with a message on failure.
  bool saveFullTo(const QString& path);

 private:
  // Unsaved edits are thrown away only when the user agrees.
  bool askBeforeReplacing(const QString& what);

  TModuleEditor& editor_;
};

}  // namespace tarn::ui
