/*
 * Holds the self-update rules without any I/O: it names the firmware families, reads the published
 * description text through IniFile::parse, and makes the yes/no decisions. Those decisions cover
 * fetching help and firmware files, offering the firmware notice and mapping a device to its
 * family.
 */
#include "core/shell/self_update.h"

#include "core/shell/ini.h"
#include "core/shell/settings.h"

namespace tarn {

const char* FamilyName(FirmwareFamily f) {
  switch (f) {
    case FirmwareFamily::Brel: return "BREL";
    case FirmwareFamily::BrReader: return "BRReader";
    case FirmwareFamily::Brel200: return "BREL200";
    case FirmwareFamily::BrReader200: return "BRReader200";
    case FirmwareFamily::BrReader400: return "BRReader400";
  }
  // Reached only for a value outside the five enumerators, which gives an empty name.
  return "";
}

std::string FamilySetting(FirmwareFamily f) { return std::string("Firmware") + FamilyName(f); }

UpdateDescription ParseUpdateDescription(const std::string& iniText) {
  const IniFile ini = IniFile::parse(iniText);
  auto text = [&ini](const char* section, const std::string& key) { return ini.value(section, key, ""); };
  // Missing and unparsable numbers both become 0, since ParseInt yields nothing for either.
  auto number = [&](const char* section, const std::string& key) {
    const auto n = ParseInt(text(section, key));
    return n ? *n : 0;
  };
  UpdateDescription d;
  d.programVersion = text("Program", "Version");
  d.programFile = text("Program", "FileName");
  d.programLink = text("Program", "LinkFileName");
  const char* langs[3] = {"LT", "EN", "RU"};
  // Keys are built per language, so i = 1 reads HelpFileVersionEN, HelpFileEN and LinkHelpFileEN.
  for (int i = 0; i < 3; ++i) {
    d.help[i].version = number("Program", std::string("HelpFileVersion") + langs[i]);
    d.help[i].file = text("Program", std::string("HelpFile") + langs[i]);
    d.help[i].link = text("Program", std::string("LinkHelpFile") + langs[i]);
  }
  d.firmwareVersion = number("Firmware", "Version");
  // Slot i follows kFirmwareFamilies, so firmwareFile[0] is read from key BREL and firmwareLink[0]
  // from LinkBREL.
  for (std::size_t i = 0; i < kFirmwareFamilies.size(); ++i) {
    d.firmwareFile[i] = text("Firmware", FamilyName(kFirmwareFamilies[i]));
    d.firmwareLink[i] = text("Firmware", std::string("Link") + FamilyName(kFirmwareFamilies[i]));
  }
  d.whatsNewFile = text("Firmware", "UpdateDescriptionFile");
  d.whatsNewLink = text("Firmware", "LinkUpdateDescriptionFile");
  return d;
}

std::string WebDownloadAddress(const std::string& link) { return link + "?dl=1"; }

bool HelpFileNeeded(long long storedVersion, long long publishedVersion, const std::string& storedPath,
                    const std::string& targetPath, bool targetExists) {
  return !(storedVersion == publishedVersion && storedPath == targetPath && targetExists);
}

bool FirmwareFileNeeded(const std::string& name, long long storedVersion, long long publishedVersion,
                        bool targetExists) {
  // When the family name is empty, an existing file is never fetched again, whatever the versions.
  return !((name.empty() || storedVersion == publishedVersion) && targetExists);
}

bool FirmwareNoticeOffered(int deviceVersion, long long firmwareVersion) {
  // Device version 213 has revision 13, so a published version of 15 offers the notice; negative
  // device versions never do.
  return deviceVersion >= 0 && (deviceVersion % 200) < firmwareVersion;
}

bool FamilyOfDevice(int deviceType, int deviceVersion, FirmwareFamily& out) {
  // Version 413 gives variant 2, so type 10 maps to BRReader400 while type 1 falls back to BREL.
  const int variant = deviceVersion / 200;
  if (deviceType == 1) {
    out = variant == 1 ? FirmwareFamily::Brel200 : FirmwareFamily::Brel;
    return true;
  }
  if (deviceType == 10) {
    out = variant == 1 ? FirmwareFamily::BrReader200 : variant == 2 ? FirmwareFamily::BrReader400 : FirmwareFamily::BrReader;
    return true;
  }
  return false;
}

}  // namespace tarn
