/*
 * Gives each driver port its own FossilPort, built from the config the first time the port is
 * asked for and kept in ports_ from then on. Calls that name a port reach it through Driver or
 * Port; those that name none go round the ports built so far. A port that could not be set up is
 * kept as well, with a reason in place of a driver, so it is not opened again on later calls.
 */
#include "line/fossil_port_table.h"

#include "line/modem_line.h"
#include "line/rfc2217_line.h"
#include "line/serial_line.h"

namespace cirra {

FossilPortTable::FossilPortTable(Clock& clock, FossilConfig config) : clock_(clock), config_(std::move(config)) {}

FossilPortTable::Served& FossilPortTable::Port(std::uint16_t driver_port) {
  auto it = ports_.find(driver_port);
  if (it != ports_.end()) return it->second;
  Served served;
  // Driver ports count from 0, the config's from 1.
  const int number = driver_port + 1;
  // One bad line in the config leaves all ports without a driver, even those set up correctly
  // above it.
  if (!config_.error.empty()) {
    served.reason = config_.error;
  } else if (driver_port == 0xFFFF) {
    served.reason = kNoPortZero;
  } else {
    PortSetup setup = config_.Port(number);
    if (setup.kind == PortSetup::Kind::kModem) {
      served.driver = std::make_unique<FossilPort>(clock_, std::make_unique<ModemLine>(clock_, config_));
    } else if (setup.kind == PortSetup::Kind::kRfc2217) {
      auto line = std::make_unique<Rfc2217Line>(clock_, setup.device, setup.carrier_always);
      // Opened before it is handed over: on failure the line is still owned here and can be asked
      // for its reason.
      if (line->Open()) {
        served.driver = std::make_unique<FossilPort>(clock_, std::move(line));
      } else {
        served.reason = line->reason();
      }
    } else {
      auto serial = std::make_unique<SerialLine>(clock_, setup.device);
      if (serial->Open()) {
        served.driver = std::make_unique<FossilPort>(clock_, std::move(serial));
      } else {
        served.reason = serial->reason();
      }
    }
  }
  // A port built after WatchModemAnswers was called still gets the observer.
  if (served.driver && answers_) served.driver->WatchModemAnswers(answers_);
  return ports_.emplace(driver_port, std::move(served)).first->second;
}

FossilPort* FossilPortTable::Driver(std::uint16_t driver_port) {
  // The same port call after call: skip the lookup.
  if (last_driver_ != nullptr && driver_port == last_port_) return last_driver_;
  Served& served = Port(driver_port);
  // Only a real driver is remembered for the shortcut; a port without one is looked up each time.
  // The remembered pointer stays good when the map grows, as the driver is held through a pointer
  // of its own.
  if (served.driver == nullptr) return nullptr;
  last_driver_ = served.driver.get();
  last_port_ = driver_port;
  return last_driver_;
}

Registers FossilPortTable::Int14(const Registers& in) {
  FossilPort* port = Driver(in.dx);
  // Without a driver the answer is a default register block, which carries no FOSSIL signature.
  return port != nullptr ? port->Int14(in) : Registers{};
}

std::string_view FossilPortTable::Received(std::uint16_t driver_port) {
  FossilPort* port = Driver(driver_port);
  return port != nullptr ? port->Received(driver_port) : std::string_view{};
}

void FossilPortTable::Consume(std::uint16_t driver_port, std::size_t n) {
  if (FossilPort* port = Driver(driver_port)) port->Consume(driver_port, n);
}

// Walks ports_ directly, so waiting never opens a port. The drivers add to one shared list, and
// each trims only the entries it added itself.
void FossilPortTable::AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) {
  for (auto& [port, served] : ports_) {
    if (served.driver) served.driver->AddWaitSources(fds, timeout_ms);
  }
}

void FossilPortTable::PushOutput() {
  for (auto& [port, served] : ports_) {
    if (served.driver) served.driver->PushOutput();
  }
}

std::vector<std::string> FossilPortTable::TakeNotes() {
  std::vector<std::string> notes;
  for (auto& [port, served] : ports_) {
    if (!served.driver) continue;
    for (std::string& note : served.driver->TakeNotes()) notes.push_back(std::move(note));
  }
  return notes;
}

void FossilPortTable::WatchModemAnswers(ModemAnswerObserver observer) {
  // Kept for ports built later, as well as passed to those that exist.
  answers_ = std::move(observer);
  for (auto& [port, served] : ports_)
    if (served.driver) served.driver->WatchModemAnswers(answers_);
}

std::string FossilPortTable::LineLost(std::uint16_t driver_port) {
  FossilPort* port = Driver(driver_port);
  return port != nullptr ? port->LineLost(driver_port) : std::string();
}

// Uses Port, not Driver, because the reason is in the entry itself. With a driver the question
// goes on to it, since a line may still fail after it was opened here.
std::string FossilPortTable::NoDriverReason(std::uint16_t driver_port) {
  Served& served = Port(driver_port);
  return served.driver ? served.driver->NoDriverReason(driver_port) : served.reason;
}

}  // namespace cirra
