// The MODEM line: the built-in Hayes modem emulator on one FOSSIL port,
// the way to reach a telnet service without a modem. The Hayes interpreter
// takes what the program sends; a dial (HOST:PORT, a name, [IPv6]:PORT or
// a FOSSIL.CFG phone number) opens a TCP connection without blocking; the
// carrier is on while it is up. A refused connection answers BUSY, any
// other failure NO CARRIER; the far end closing drops the carrier with
// NO CARRIER; DTR low (&D2) and ATH0 hang up. On line it is a telnet
// client. A host name is looked up in the resolver's own thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "line/fossil_config.h"
#include "line/line_parameters.h"
#include "line/port_line.h"
#include "line/telnet_link.h"
#include "platform/clock.h"
#include "proto/hayes.h"

namespace cirra {

// Where the built-in modem's dial leads: the dial string is HOST:PORT, a
// name, [IPv6]:PORT, or a number that a PHONE line of FOSSIL.CFG gives an
// address; not valid when it leads nowhere.
DialTarget ResolveDial(const FossilConfig& config, const std::string& dial);
// The dial string of a command line as the built-in modem takes it
// ("ATDT host:23" gives "host:23"); empty when the line dials nothing.
std::string DialStringOf(std::string_view command_line);

class ModemLine : public PortLine {
 public:
  ModemLine(Clock& clock, FossilConfig config);
  ModemLine(const ModemLine&) = delete;
  ModemLine& operator=(const ModemLine&) = delete;

  // The far end closing is the modem's NO CARRIER, never a line gone: the
  // modem itself is still there.
  LineRead Read(ReceiveBuffer& into, std::size_t max) override;
  std::size_t Write(std::string_view bytes) override;
  void PushOutput() override { link_.Flush(); }
  bool OutputEmpty() override;
  void DiscardOutput() override { link_.DiscardQueued(); }
  void DiscardInput() override { rx_.clear(); }
  bool Carrier() override { return link_.Up() && hayes_.Connection(); }
  void SetDtr(bool on) override;
  void SetLine(const LineParameters& parameters) override { speed_ = parameters.speed; }
  void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) override;

  void WatchModemAnswers(ModemAnswerObserver observer) override { answers_ = std::move(observer); }

 private:
  void CatchUp(std::int64_t now, ReceiveBuffer* into = nullptr, std::size_t max = 0);
  void Apply(HayesOutput& out);
  void Dial(const std::string& dial, HayesOutput& out);
  void FollowLink(std::int64_t now, HayesOutput& out);
  void ReadLink(HayesOutput& out, ReceiveBuffer* into, std::size_t max);

  Clock& clock_;
  FossilConfig config_;
  HayesModem hayes_;
  TelnetLink link_;
  bool was_up_ = false;  // the link was up at the last look
  long speed_ = 19200;
  // For the computer: the modem's answers, and the far end's data read
  // while nothing was there to take it straight.
  std::string rx_;
  ModemAnswerObserver answers_;  // sees what the modem itself says
};

}  // namespace cirra
