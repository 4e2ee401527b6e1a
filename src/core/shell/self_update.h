#pragma once
// The program's self-update without I/O: the published description file
// ("Tarn3Update.txt"), which help and firmware files a run fetches, the
// new-firmware notice's rules and the family a device's firmware comes from.
#include <array>
#include <string>

namespace tarn {

constexpr const char* kUpdateDescriptionName = "Tarn3Update.txt";

struct HelpFileEntry {
  long long version = 0;
  std::string file, link;
};

// The five firmware families, in the order a run fetches them.
enum class FirmwareFamily { Brel, BrReader, Brel200, BrReader200, BrReader400 };
constexpr std::array<FirmwareFamily, 5> kFirmwareFamilies = {FirmwareFamily::Brel, FirmwareFamily::BrReader,
                                                             FirmwareFamily::Brel200, FirmwareFamily::BrReader200,
                                                             FirmwareFamily::BrReader400};
// "BREL", "BRReader", "BREL200", "BRReader200", "BRReader400".
const char* FamilyName(FirmwareFamily f);
// The program setting that names the family's newest update file ("FirmwareBREL" ...).
std::string FamilySetting(FirmwareFamily f);

struct UpdateDescription {
  std::string programVersion, programFile, programLink;
  HelpFileEntry help[3];  // LT, EN, RU
  long long firmwareVersion = 0;
  std::string firmwareFile[5], firmwareLink[5];  // by kFirmwareFamilies order
  std::string whatsNewFile, whatsNewLink;
};
// Every key is optional: a missing text reads as empty, a missing or
// unreadable number as 0.
UpdateDescription ParseUpdateDescription(const std::string& iniText);

// The web address a file is fetched from: the link with "?dl=1" appended.
std::string WebDownloadAddress(const std::string& link);

// A help file is fetched unless the stored version equals the published
// one, the stored path is the one it would be stored at, and that file exists.
bool HelpFileNeeded(long long storedVersion, long long publishedVersion, const std::string& storedPath,
                    const std::string& targetPath, bool targetExists);
// A family's firmware file is fetched unless (its name is empty or the
// stored firmware version equals the published one) and the file exists.
bool FirmwareFileNeeded(const std::string& name, long long storedVersion, long long publishedVersion,
                        bool targetExists);

// The notice is offered for a device whose firmware revision (Version mod
// 200) is below the newest firmware version known.
bool FirmwareNoticeOffered(int deviceVersion, long long firmwareVersion);
// The family of a device's firmware: type 1 BREL or BREL200 (Version div
// 200 = 1), type 10 BRReader, BRReader200 (1) or BRReader400 (2); false
// for other types.
bool FamilyOfDevice(int deviceType, int deviceVersion, FirmwareFamily& out);

// The program counts as new when the published version text differs from
// the running program's exactly (types 0 and 2 of a run).
inline bool ProgramVersionIsNew(const std::string& published, const std::string& running) {
  return !published.empty() && published != running;
}

}  // namespace tarn
