// The SERIAL driver: one FOSSIL port on a Linux serial device through
// termios, raw, non-blocking. Received bytes are read in blocks into a
// buffer and handed out one per call; sent bytes are queued and written as
// the device takes them, so a status or character call costs no system
// call while data is buffered. The modem lines (DCD, DTR) are read through
// the modem-control ioctls; a device without them (a pseudo-terminal)
// counts as having the carrier always present, and its DTR calls do
// nothing. The port is closed without a hang-up: DTR stays as the program
// left it, as with a resident driver.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/fossil_driver.h"

namespace cirra {

// Sets speed, data bits, parity and stop bits from the line parameter byte.
void ApplyLineParameters(termios& t, std::uint8_t parameters);

class SerialDriver : public FossilDriver {
 public:
  SerialDriver(Clock& clock, std::string device);
  ~SerialDriver() override;
  SerialDriver(const SerialDriver&) = delete;
  SerialDriver& operator=(const SerialDriver&) = delete;

  // Opens the device; false (and the reason) when it cannot serve.
  bool Open();
  const std::string& reason() const { return reason_; }
  bool HasModemLines() const { return has_modem_lines_; }

  Registers Int14(const Registers& in) override;
  void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) override;
  std::string NoDriverReason(std::uint16_t) override { return reason_; }
  void WatchModemAnswers(ModemAnswerObserver observer) override { answers_ = std::move(observer); }

 private:
  void SetLine(std::uint8_t parameters);
  void Fill();
  void Drain();
  void ReadLines();
  std::uint16_t Status();
  std::uint16_t StatusWord() const;

  Clock& clock_;
  std::string device_;
  std::string reason_;
  int fd_ = -1;
  bool has_modem_lines_ = true;
  bool carrier_ = false;
  ModemAnswerObserver answers_;  // sees what arrives while there is no carrier
  bool device_output_empty_ = true;
  std::int64_t lines_read_ms_ = -1000;
  std::vector<char> rx_;
  std::size_t rx_len_ = 0;
  std::size_t rx_pos_ = 0;
  std::string tx_;
  int fast_calls_ = 0;
  bool last_was_receive_ = false;
};

}  // namespace cirra
