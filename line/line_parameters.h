// What a driver makes of the line parameter byte of function 00h: bits 7-5
// speed code, 4-3 parity, 2 stop bits, 1-0 data bits, decoded as the FOSSIL
// standard gives them (code 001 is 38400 bps, code 000 19200 bps).
#pragma once

#include <array>
#include <cstdint>

namespace cirra {

struct LineParameters {
  long speed = 19200;
  int data_bits = 8;
  char parity = 'N';  // N, O or E
  int stop_bits = 1;
};

inline constexpr std::array<long, 8> kFossilSpeeds = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

inline LineParameters DecodeLineParameters(std::uint8_t byte) {
  LineParameters p;
  p.speed = kFossilSpeeds[byte >> 5];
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
