#pragma once
// Modem scripts and SMS settings.
#include <cstddef>

#include "core/common/record.h"

namespace tarn {

// One step of a modem script (63 bytes).
struct t_modem_command : Record<63> {
  static constexpr U8 Repeat{0};     // tries, 1-10; 0 in an empty entry
  static constexpr U8 Wait{1};       // seconds to wait for the answer
  static constexpr U8 Connect{2};    // 1: this step establishes the data connection
  static constexpr Text Command{3, 50};  // CR (13) ends a line
  static constexpr Text Answer{53, 10};

  // An entry whose command starts with NUL is empty.
  bool empty() const { return bytes[Command.off] == 0; }
};
static_assert(Tiles(0, t_modem_command::Size, t_modem_command::Repeat, t_modem_command::Wait,
                    t_modem_command::Connect, t_modem_command::Command, t_modem_command::Answer));

// SMS handling (186 bytes).
struct TSMS_Configuration : Record<186> {
  static constexpr std::size_t kFireWallEntries = 10;
  static constexpr uint32_t kMaxPassword = 99999999;

  static constexpr U8 OnOff{0};
  static constexpr U32 Password{1};
  static constexpr Text ServerPhone{5, 16};
  static constexpr U32 Functions{21};
  static constexpr U8 FWCount{25};  // used entries of FireWall, 0-10
  static constexpr TextArray FireWall{26, 16, kFireWallEntries};  // used entries first, the rest zero

  // Messages the device sends (bits of Functions; bits 7-31 are 0).
  static constexpr Bit SendPowerOff = WordBit(21, 0);
  static constexpr Bit SendPowerOn = WordBit(21, 1);
  static constexpr Bit SendInput0 = WordBit(21, 2);
  static constexpr Bit SendInput1 = WordBit(21, 3);
  static constexpr Bit SendOutput0 = WordBit(21, 4);
  static constexpr Bit SendOutput1 = WordBit(21, 5);
  static constexpr Bit SendRestarted = WordBit(21, 6);

  // FWCount limited to the ten entries the record holds.
  std::size_t usedFireWallEntries() const {
    const uint8_t n = get(FWCount);
    return n < kFireWallEntries ? n : kFireWallEntries;
  }
};
static_assert(Tiles(0, TSMS_Configuration::Size, TSMS_Configuration::OnOff, TSMS_Configuration::Password,
                    TSMS_Configuration::ServerPhone, TSMS_Configuration::Functions,
                    TSMS_Configuration::FWCount, TSMS_Configuration::FireWall));

}  // namespace tarn
