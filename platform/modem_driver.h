// The MODEM driver: the built-in Hayes modem emulator on one FOSSIL port,
// the way to reach a telnet service without a modem. The Hayes interpreter
// takes what the program sends; a dial (HOST:PORT, a name, [IPv6]:PORT or
// a FOSSIL.CFG phone number) opens a TCP connection without blocking; the
// carrier is on while it is up. A refused connection answers BUSY, any
// other failure NO CARRIER; the far end closing drops the carrier with
// NO CARRIER; DTR low (&D2) and ATH0 hang up. On line it is a telnet
// client. A host name is looked up in the resolver's own thread.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modem/hayes.h"
#include "modem/telnet_codec.h"
#include "platform/clock.h"
#include "platform/fossil_config.h"
#include "platform/fossil_driver.h"

namespace cirra {

class ModemDriver : public FossilDriver {
 public:
  ModemDriver(Clock& clock, FossilConfig config);
  ~ModemDriver() override;
  ModemDriver(const ModemDriver&) = delete;
  ModemDriver& operator=(const ModemDriver&) = delete;

  Registers Int14(const Registers& in) override;
  void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) override;

  void WatchModemAnswers(ModemAnswerObserver observer) override { answers_ = std::move(observer); }

  bool Carrier() const { return connected_ && hayes_.Connection(); }

 private:
  void CatchUp(std::int64_t now);
  void Apply(HayesOutput& out);
  struct Lookup;
  void Dial(const std::string& dial, HayesOutput& out);
  void FinishLookup(HayesOutput& out);
  void StartConnect(const addrinfo* found, HayesOutput& out);
  void ConnectNext(int error, HayesOutput& out);
  void FinishConnect(std::int64_t now, HayesOutput& out);
  void ReadSocket(HayesOutput& out);
  void WriteSocket();
  void Close();
  std::uint16_t Status() const;

  Clock& clock_;
  FossilConfig config_;
  HayesModem hayes_;
  std::unique_ptr<TelnetCodec> telnet_;
  std::unique_ptr<Lookup> lookup_;
  struct Address {
    int family = 0, socktype = 0, protocol = 0;
    sockaddr_storage address{};
    socklen_t length = 0;
  };
  std::vector<Address> addresses_;
  std::size_t next_address_ = 0;
  // Lookups given up (hung up meanwhile) that the resolver has not ended.
  std::vector<std::unique_ptr<Lookup>> abandoned_;
  int fd_ = -1;
  bool connecting_ = false;
  bool connected_ = false;
  long speed_ = 19200;
  std::string rx_;
  ModemAnswerObserver answers_;  // sees what the modem itself says
  std::size_t rx_pos_ = 0;
  std::int64_t last_read_ms_ = 0;
  int fast_calls_ = 0;
  bool last_was_receive_ = false;
  std::string net_out_;
};

}  // namespace cirra
