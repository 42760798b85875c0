// The FOSSIL driver of the Linux program: serves each port with the driver
// FOSSIL.CFG names for it (the built-in modem or a serial device; a serial
// device /dev/ttyS<N-1> when the file does not name the port). A port is
// opened at its first call; one that cannot be opened (or any port, when
// FOSSIL.CFG has a bad line) has no driver and says why.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "line/fossil_config.h"
#include "line/fossil_port.h"
#include "platform/clock.h"
#include "platform/fossil_driver.h"

namespace cirra {

class FossilPortTable : public FossilDriver {
 public:
  FossilPortTable(Clock& clock, FossilConfig config);
  // Reads FOSSIL.CFG from the current directory.
  explicit FossilPortTable(Clock& clock) : FossilPortTable(clock, ReadFossilConfig()) {}

  Registers Int14(const Registers& in) override;
  void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) override;
  void PushOutput() override;
  std::vector<std::string> TakeNotes() override;
  std::string NoDriverReason(std::uint16_t driver_port) override;
  std::string LineLost(std::uint16_t driver_port) override;
  std::string_view Received(std::uint16_t driver_port) override;
  void Consume(std::uint16_t driver_port, std::size_t n) override;
  // Every port's modem, those opened later too.
  void WatchModemAnswers(ModemAnswerObserver observer) override;

 private:
  struct Served {
    std::unique_ptr<FossilPort> driver;  // null: no driver
    std::string reason;
  };
  Served& Port(std::uint16_t driver_port);
  FossilPort* Driver(std::uint16_t driver_port);

  Clock& clock_;
  FossilConfig config_;
  std::map<std::uint16_t, Served> ports_;
  FossilPort* last_driver_ = nullptr;
  std::uint16_t last_port_ = 0;
  ModemAnswerObserver answers_;
};

}  // namespace cirra
