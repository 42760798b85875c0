// Interrupt 14h calls as the program makes them, for tests and benchmarks
// that talk to a FOSSIL driver directly.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fossil_driver.h"

namespace cirra::testing {

// One call: function ah with al and dx (the port) set.
inline Registers FossilCall(FossilDriver& driver, std::uint8_t ah, std::uint8_t al = 0, std::uint16_t dx = 0) {
  Registers in;
  in.set_ah(ah);
  in.set_al(al);
  in.dx = dx;
  return driver.Int14(in);
}

// The carrier and the received-data bit as a status call gives them.
inline bool Carrier(FossilDriver& driver, std::uint16_t port = 0) {
  return (FossilCall(driver, kFossilStatus, 0, port).al() & kStatusCarrierAl) != 0;
}
inline bool DataReady(FossilDriver& driver, std::uint16_t port = 0) {
  return (FossilCall(driver, kFossilStatus, 0, port).ah() & kStatusDataReadyAh) != 0;
}

// Sends every byte with function 01h, whatever the driver answers.
inline void SendBytes(FossilDriver& driver, std::string_view bytes, std::uint16_t port = 0) {
  for (char c : bytes) FossilCall(driver, kFossilSendChar, static_cast<std::uint8_t>(c), port);
}

}  // namespace cirra::testing
