// One FOSSIL port over one serial line. The adapter is the whole FOSSIL
// side of a port: it decodes the register blocks, keeps the receive
// buffer and answers the capture's status and receive calls from it
// without a system call, builds the status word and gives the driver
// signature. The line below it (a serial device, the built-in modem, the
// simulated modem of the tests) only moves bytes and reports its modem
// lines. A line that has hung up (the device is gone) counts as carrier
// loss from then on: what was received before stays to be read, sent bytes
// are dropped, and its descriptors are no longer watched. A line that
// needs time to come up (a network serial server) has function 04h answer
// "would wait" until it has, and no driver if it could not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "line/port_line.h"
#include "line/receive_buffer.h"
#include "platform/clock.h"
#include "platform/fossil_driver.h"

namespace cirra {

class FossilPort : public FossilDriver {
 public:
  FossilPort(Clock& clock, std::unique_ptr<PortLine> line);
  FossilPort(const FossilPort&) = delete;
  FossilPort& operator=(const FossilPort&) = delete;

  // A port that no driver serves (function 04h gives no signature and every
  // other call answers nothing), with the reason the no-driver message
  // shows; an empty reason serves the port again.
  void SetNoDriver(std::string reason) { no_driver_reason_ = std::move(reason); }

  Registers Int14(const Registers& in) override;
  void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) override;
  void PushOutput() override;
  std::string NoDriverReason(std::uint16_t) override;
  std::string LineLost(std::uint16_t) override;
  std::vector<std::string> TakeNotes() override {
    return line_ != nullptr ? line_->TakeNotes() : std::vector<std::string>{};
  }
  void WatchModemAnswers(ModemAnswerObserver observer) override {
    if (line_ != nullptr) line_->WatchModemAnswers(std::move(observer));
  }
  std::string_view Received(std::uint16_t driver_port) override;
  void Consume(std::uint16_t driver_port, std::size_t n) override;

  PortLine& line() { return *line_; }
  // Received bytes the program has not taken yet (the line's own not counted).
  std::size_t Buffered() const { return rx_.size(); }
  // The line has hung up.
  bool Gone() const { return gone_; }

 private:
  // One FOSSIL function: the caller's registers in, the answer into r.
  using Function = void (FossilPort::*)(const Registers& in, std::int64_t now, Registers& r);
  static const Function kFunctions[];

  bool AnswerFromBuffer(std::uint8_t function, Registers& r);
  void Init(const Registers& in, std::int64_t now, Registers& r);
  void SetLine(const Registers& in, std::int64_t now, Registers& r);
  void SendChar(const Registers& in, std::int64_t now, Registers& r);
  void ReceiveChar(const Registers& in, std::int64_t now, Registers& r);
  void LineStatus(const Registers& in, std::int64_t now, Registers& r);
  void Dtr(const Registers& in, std::int64_t now, Registers& r);
  void FlushOutput(const Registers& in, std::int64_t now, Registers& r);
  void PurgeOutput(const Registers& in, std::int64_t now, Registers& r);
  void PurgeInput(const Registers& in, std::int64_t now, Registers& r);

  bool Served() const { return line_ != nullptr && no_driver_reason_.empty() && !failed_; }
  // Reads the line (when due) and its modem lines; with send, what the
  // line holds goes out first and the output's state is read, else the
  // output counts as not empty.
  void Look(std::int64_t now, bool send = true);
  void ReadLine(std::int64_t now);
  std::uint16_t Status(std::int64_t now);
  std::uint16_t StatusWord() const;

  Clock& clock_;
  std::unique_ptr<PortLine> line_;
  std::string no_driver_reason_;
  ReceiveBuffer rx_;
  std::int64_t last_read_ms_ = 0;
  bool carrier_ = false;
  bool output_empty_ = true;
  bool room_ = true;
  bool gone_ = false;
  bool opening_ = true;  // the line has not yet said it came up
  bool failed_ = false;  // the line could not come up: no driver
  int fast_calls_ = 0;
  bool last_was_receive_ = false;
};

}  // namespace cirra
