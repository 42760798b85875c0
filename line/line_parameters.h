// What a driver makes of the line parameter byte of function 00h: bits 7-5
// speed code (kFossilSpeeds: code 001 is 38400 bps, code 000 19200 bps),
// 4-3 parity, 2 stop bits, 1-0 data bits, decoded as the FOSSIL standard
// gives them.
#pragma once

#include <cstdint>

#include "platform/fossil_driver.h"

namespace cirra {

struct LineParameters {
  long speed = 19200;
  int data_bits = 8;
  char parity = 'N';  // N, O or E
  int stop_bits = 1;
};

inline LineParameters DecodeLineParameters(std::uint8_t byte) {
  LineParameters p;
  p.speed = FossilLineSpeed(byte);
  p.data_bits = 5 + (byte & 0x03);
  p.stop_bits = (byte & 0x04) != 0 ? 2 : 1;
  switch ((byte >> 3) & 0x03) {
    case 1: p.parity = 'O'; break;
    case 3: p.parity = 'E'; break;
    default: p.parity = 'N'; break;  // 00 none; 10 is not used and taken as none
  }
  return p;
}

}  // namespace cirra
