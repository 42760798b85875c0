// The FOSSIL driver interface: the program calls interrupt 14h with a
// register block and gets one back. On Linux the drivers are our own: one
// FOSSIL port adapter (line/fossil_port.h) over a serial device, the
// built-in modem emulator or, in tests, the simulated modem.
#pragma once

#include <poll.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cirra {

// Receives the bytes a port's modem sends while it is in command mode.
using ModemAnswerObserver = std::function<void(std::string_view)>;

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  friend bool operator==(const Registers&, const Registers&) = default;
};

// The FOSSIL functions (AH) and answers the program and the drivers share.
inline constexpr std::uint8_t kFossilSetLine = 0x00;
inline constexpr std::uint8_t kFossilSendChar = 0x01;
inline constexpr std::uint8_t kFossilReceiveChar = 0x02;
inline constexpr std::uint8_t kFossilStatus = 0x03;
inline constexpr std::uint8_t kFossilInit = 0x04;
inline constexpr std::uint8_t kFossilDeinit = 0x05;
inline constexpr std::uint8_t kFossilDtr = 0x06;
inline constexpr std::uint8_t kFossilFlushOutput = 0x08;
inline constexpr std::uint8_t kFossilPurgeOutput = 0x09;
inline constexpr std::uint8_t kFossilPurgeInput = 0x0A;
// The speeds of function 00h's line parameter byte, bits 7-5: for each
// code, the speed argument the program gives it for, and the speed a
// driver that follows the FOSSIL standard runs the line at. Code 000 has
// no argument of its own: every speed not in the table gives it (19200 and
// 38400 among them); code 001, the program's 150, runs the line at 38400.
struct FossilSpeed {
  std::uint16_t argument;
  long line_speed;
};
inline constexpr std::array<FossilSpeed, 8> kFossilSpeeds = {{
    {0, 19200},
    {150, 38400},
    {300, 300},
    {600, 600},
    {1200, 1200},
    {2400, 2400},
    {4800, 4800},
    {9600, 9600},
}};
// Bits 7-5 of the line parameter byte for a speed argument.
constexpr std::uint8_t FossilSpeedBits(std::uint16_t argument) {
  for (std::size_t code = 1; code < kFossilSpeeds.size(); ++code)
    if (kFossilSpeeds[code].argument == argument) return static_cast<std::uint8_t>(code << 5);
  return 0;
}
// The speed a line parameter byte runs the line at.
constexpr long FossilLineSpeed(std::uint8_t byte) { return kFossilSpeeds[byte >> 5].line_speed; }

// AX after function 04h when a driver serves the port.
inline constexpr std::uint16_t kFossilSignature = 0x1954;
// Port status bits (function 03h and the status the others return).
inline constexpr std::uint8_t kStatusCarrierAl = 0x80;       // AL bit 7
inline constexpr std::uint8_t kStatusAlwaysSetAl = 0x08;     // AL bit 3
inline constexpr std::uint8_t kStatusDataReadyAh = 0x01;     // AH bit 0
inline constexpr std::uint8_t kStatusRoomInOutputAh = 0x20;  // AH bit 5
inline constexpr std::uint8_t kStatusOutputEmptyAh = 0x40;   // AH bit 6
// AH bit 7 after 01h, 02h or 08h: the call would have had to wait (output
// full, nothing received, output not yet gone). Our drivers never block in
// a call: the port layer waits (watching keys, signals and the screen) and
// calls again, so the waiting behaviour of the FOSSIL functions is kept.
inline constexpr std::uint8_t kFossilWouldWaitAh = 0x80;

class FossilDriver {
 public:
  virtual ~FossilDriver() = default;
  // One call of interrupt 14h.
  virtual Registers Int14(const Registers& in) = 0;
  // What an idle wait may block on: descriptors to watch and, in
  // timeout_ms, the longest wait before the driver wants another look
  // (left alone when the driver has no timer).
  // What the driver has to say for the log since it was last asked.
  virtual std::vector<std::string> TakeNotes() { return {}; }
  virtual void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) {
    (void)fds;
    (void)timeout_ms;
  }
  // Sends what the driver's output buffers hold, as far as the lines take
  // it without waiting: the run calls it before every wait. Characters
  // queued by function 01h go out together when the program next looks at
  // the port, waits, or has queued a block of them.
  virtual void PushOutput() {}
  // The block path past the register blocks: the bytes received on the
  // driver port and not yet taken, in one view (the line is looked at when
  // none are held; empty when nothing has arrived). The view holds until
  // the next call of the driver. Consume takes the first n of them, as n
  // receive calls would.
  virtual std::string_view Received(std::uint16_t driver_port) {
    (void)driver_port;
    return {};
  }
  virtual void Consume(std::uint16_t driver_port, std::size_t n) {
    (void)driver_port;
    (void)n;
  }
  // Hands every byte the modem sends while it has no carrier (its command
  // mode: echo and result codes) to the observer as well; for the log.
  virtual void WatchModemAnswers(ModemAnswerObserver observer) { (void)observer; }
  // Why the driver port's line has gone for good (a network serial server
  // that closed the connection, a device that hung up), naming it; empty
  // while it is there. Its carrier is lost as well.
  virtual std::string LineLost(std::uint16_t driver_port) {
    (void)driver_port;
    return {};
  }
  // Why the driver port has no driver (device and the system's reason),
  // for the no-driver message; empty when it is served.
  virtual std::string NoDriverReason(std::uint16_t driver_port) {
    (void)driver_port;
    return {};
  }
};

}  // namespace cirra
