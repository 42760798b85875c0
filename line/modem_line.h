// The MODEM line: the built-in Hayes modem emulator on one FOSSIL port,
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

#include "proto/hayes.h"
#include "proto/telnet_codec.h"
#include "platform/clock.h"
#include "line/fossil_config.h"
#include "line/line_parameters.h"
#include "line/port_line.h"

namespace cirra {

class ModemLine : public PortLine {
 public:
  ModemLine(Clock& clock, FossilConfig config);
  ~ModemLine() override;
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  // The far end closing is the modem's NO CARRIER, never a line gone: the
  // modem itself is still there.
  LineRead Read(std::string& into, std::size_t max) override;
  std::size_t Write(std::string_view bytes) override;
  bool OutputEmpty() override;
  void DiscardOutput() override { net_out_.clear(); }
  void DiscardInput() override { rx_.clear(); }
  bool Carrier() override { return connected_ && hayes_.Connection(); }
  void SetDtr(bool on) override;
  void SetLine(const LineParameters& parameters) override { speed_ = parameters.speed; }
  void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) override;

  void WatchModemAnswers(ModemAnswerObserver observer) override { answers_ = std::move(observer); }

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
  std::int64_t last_byte_ms_ = 0;
  std::string rx_;  // for the computer: the modem's answers and the far end's data
  ModemAnswerObserver answers_;  // sees what the modem itself says
  std::string net_out_;
};

}  // namespace cirra
