#pragma once
// Texts of the device list files (DeviceList.ini, UpdateDeviceList.ini).
#include <string>

namespace tarn {

// UTF-8 bytes as they are; anything else (a list written by an older
// program in the device code page) read as that code page.
std::string IniTextToUtf8(const std::string& bytes);

// Section names and values are single lines: a line break (possible in a
// host name sent by a device) would split the entry.
std::string OneLineText(std::string s);

// True when the text has lines before its first section line (the INI
// reader keeps them in a nameless head section, which is no device).
bool HasStrayHeadLines(const std::string& bytes);

}  // namespace tarn
