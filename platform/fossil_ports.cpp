/*
 * Routes each interrupt 14h call to the driver of the port in DX, making that driver when the port
 * is first asked about. Port keeps the outcome in ports_, a driver or the reason there is none, so
 * a device that failed to open is not tried again. Int14 also remembers the last driver that
 * served a call.
 */
#include "platform/fossil_ports.h"

#include "platform/modem_driver.h"
#include "platform/serial_driver.h"

namespace cirra {

FossilPorts::FossilPorts(Clock& clock, FossilConfig config) : clock_(clock), config_(std::move(config)) {}

FossilPorts::Served& FossilPorts::Port(std::uint16_t driver_port) {
  auto it = ports_.find(driver_port);
  if (it != ports_.end()) return it->second;
  Served served;
  // Driver ports count from 0, so driver port 2 is port 3; port 0 less one wraps to 0xFFFF in 16
  // bits.
  const int number = driver_port + 1;
  if (!config_.error.empty()) {
    served.reason = config_.error;
  } else if (driver_port == 0xFFFF) {
    served.reason = "there is no port 0 (ports count from 1)";
  } else {
    PortSetup setup = config_.Port(number);
    if (setup.kind == PortSetup::Kind::kModem) {
      served.driver = std::make_unique<ModemDriver>(clock_, config_);
    } else {
      auto serial = std::make_unique<SerialDriver>(clock_, setup.device);
      if (serial->Open()) {
        served.driver = std::move(serial);
      } else {
        served.reason = serial->reason();
      }
    }
  }
  // An observer set before this port was first used reaches its driver here.
  if (served.driver && answers_) served.driver->WatchModemAnswers(answers_);
  return ports_.emplace(driver_port, std::move(served)).first->second;
}

Registers FossilPorts::Int14(const Registers& in) {
  // The same port call after call: skip the lookup.
  if (last_driver_ != nullptr && in.dx == last_port_) return last_driver_->Int14(in);
  Served& served = Port(in.dx);
  // AX is then 0, not kFossilSignature, so function 04h shows no driver.
  if (served.driver == nullptr) return Registers{};
  last_driver_ = served.driver.get();
  last_port_ = in.dx;
  return last_driver_->Int14(in);
}

void FossilPorts::AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) {
  for (auto& [port, served] : ports_) {
    if (served.driver) served.driver->AddWaitSources(fds, timeout_ms);
  }
}

void FossilPorts::WatchModemAnswers(ModemAnswerObserver observer) {
  answers_ = std::move(observer);
  for (auto& [port, served] : ports_)
    if (served.driver) served.driver->WatchModemAnswers(answers_);
}

std::string FossilPorts::NoDriverReason(std::uint16_t driver_port) { return Port(driver_port).reason; }

}  // namespace cirra
