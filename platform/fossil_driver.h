// The FOSSIL driver interface: the program calls interrupt 14h with a
// register block and gets one back. On Linux the drivers are our own
// (serial device, built-in modem emulator, simulated modem in tests).
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cirra {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  friend bool operator==(const Registers&, const Registers&) = default;
};

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  // One call of interrupt 14h.
  virtual Registers Int14(const Registers& in) = 0;
  // What an idle wait may block on: descriptors to watch and, in
  // timeout_ms, the longest wait before the driver wants another look
  // (left alone when the driver has no timer).
  virtual void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) {
    (void)fds;
    (void)timeout_ms;
  }
  // Why the driver port has no driver (device and the system's reason),
  // for the no-driver message; empty when it is served.
  virtual std::string NoDriverReason(std::uint16_t driver_port) {
    (void)driver_port;
    return {};
  }
};

}  // namespace cirra
