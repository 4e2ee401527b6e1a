#pragma once
// Serial channels of the device.
#include "core/common/record.h"
#include "core/config/network_records.h"

namespace tarn {

// Port settings (4 bytes); each field is an index into its value list
// (core/config/value_lists.h).
struct t_port_set : Record<4> {
  static constexpr U8 Baudrate{0};
  static constexpr U8 Parity{1};
  static constexpr U8 Bits{2};
  static constexpr U8 stopbits{3};
};
static_assert(Tiles(0, t_port_set::Size, t_port_set::Baudrate, t_port_set::Parity, t_port_set::Bits,
                    t_port_set::stopbits));

// One serial channel (14 bytes).
struct t_uart_set : Record<14> {
  static constexpr U8 Mode{0};  // mode list of the channel
  static constexpr U16 TCPPort{1};
  static constexpr U8 RemCon{3};
  static constexpr Sub<Taddr> RemAddr{4};
  static constexpr U16 RemPort{8};
  static constexpr Sub<t_port_set> PortSet{10};

  // RemCon bits; bits 2-7 are kept 0 by the editor.
  static constexpr Bit RemConConnect{3, 0};    // connect the channel to a remote server
  static constexpr Bit RemConInterface{3, 1};  // 0 Ethernet, 1 GPRS
};
static_assert(Tiles(0, t_uart_set::Size, t_uart_set::Mode, t_uart_set::TCPPort, t_uart_set::RemCon,
                    t_uart_set::RemAddr, t_uart_set::RemPort, t_uart_set::PortSet));

}  // namespace tarn
