// The SERIAL line: one FOSSIL port on a Linux serial device through
// termios, raw, non-blocking. Received bytes are read in blocks; sent
// bytes are queued and written as the device takes them. The modem lines
// (DCD, DTR) are read through the modem-control ioctls; a device without
// them (a pseudo-terminal) counts as having the carrier always present
// but for what the modem itself says (AssumedCarrier), and its DTR calls
// do nothing. A device that hangs up (EIO, end of file
// or POLLHUP: a pseudo-terminal whose other side closed, a USB adapter
// pulled) is a line gone. The port is closed without a hang-up: DTR stays
// as the program left it, as with a resident driver.
#pragma once

#include <termios.h>

#include <cstdint>
#include <string>
#include <vector>

#include "line/line_parameters.h"
#include "line/modem_answers.h"
#include "line/port_line.h"
#include "line/port_lock.h"
#include "platform/clock.h"

namespace cirra {

// Sets speed, data bits, parity and stop bits from the line parameters.
void ApplyLineParameters(termios& t, const LineParameters& p);
inline void ApplyLineParameters(termios& t, std::uint8_t parameters) {
  ApplyLineParameters(t, DecodeLineParameters(parameters));
}

class SerialLine : public PortLine {
 public:
  // The port is locked against other programs (see port_lock.h); lock_dir
  // holds the UUCP lock files.
  SerialLine(Clock& clock, std::string device, std::string lock_dir = kUucpLockDir);
  ~SerialLine() override;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // Opens the device; false (and the reason) when it cannot serve.
  bool Open();
  const std::string& reason() const { return reason_; }
  bool HasModemLines() const { return has_modem_lines_; }

  LineRead Read(ReceiveBuffer& into, std::size_t max) override;
  std::size_t Write(std::string_view bytes) override;
  void PushOutput() override { Drain(); }
  bool OutputEmpty() override;
  void DiscardOutput() override;
  void DiscardInput() override;
  bool Carrier() override;
  void SetDtr(bool on) override;
  void SetLine(const LineParameters& parameters) override;
  void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) override;
  void WatchModemAnswers(ModemAnswerObserver observer) override { answers_ = std::move(observer); }
  std::vector<std::string> TakeNotes() override;
  std::string LostReason() override;

 private:
  void Drain();
  void ReadLines();

  Clock& clock_;
  std::string device_;
  std::string reason_;
  PortLock lock_;
  int fd_ = -1;
  bool has_modem_lines_ = true;
  bool gone_ = false;
  bool carrier_ = false;
  ModemAnswerObserver answers_;  // sees what arrives while there is no carrier
  AssumedCarrier assumed_;       // the carrier of a device without modem lines
  bool device_output_empty_ = true;
  std::int64_t lines_read_ms_ = -1000;
  std::string tx_;
};

}  // namespace cirra
