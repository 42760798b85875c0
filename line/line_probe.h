// Trying a line the way the set-up check does: as far as trying touches
// nothing on the line (no dial, no line setting, DTR left as it is). Each
// try is bounded in time on the given clock and blocks until it is done:
// it is for the check, never for a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "line/fossil_config.h"
#include "platform/clock.h"

namespace cirra {

// A TCP connection to HOST:PORT (a name, an address, [IPv6]:PORT), closed
// again at once: empty when it was made, else why not; refused says
// whether the far end refused it.
std::string ProbeTcp(Clock& clock, const std::string& address, int bound_ms, bool* refused = nullptr);

// Where the built-in modem's dial command leads, and whether it answers.
struct DialProbe {
  std::string dial;      // the dial string; empty when the command dials nothing
  bool number = false;   // a number, which a PHONE line leads on
  std::string address;   // where the dial leads; empty when nowhere
  std::string reason;    // why the connection was not made; empty when it was
  bool refused = false;  // the far end refused it: the dial would answer BUSY
};
DialProbe ProbeDial(Clock& clock, const FossilConfig& config, std::string_view dial_command, int bound_ms);

// What a network serial server said to a connection and the COM-PORT
// option offered on it.
struct ServerProbe {
  enum class Kind {
    kUnreached,     // no connection: reason says why
    kClosedAtOnce,  // connected, then closed by the server (reason: its words, if any)
    kRawEcho,       // our negotiation came back as sent: a raw TCP port whose modem echoes
    kRefused,       // a telnet server that refused the option
    kSilent,        // no answer to the option within the bound
    kAgreed,
  };
  Kind kind = Kind::kUnreached;
  std::string reason;
  // With kAgreed: the first modem state the server reported, if it did,
  // and its carrier (DCD), ready (DSR) and clear-to-send (CTS) lines.
  std::optional<std::uint8_t> modem_state;
  bool dcd = false, dsr = false, cts = false;
  // The data the server sent meanwhile (a banner), bytes.
  std::size_t data_bytes = 0;
  // The bound a run gives the answer to the option, as the probe did.
  int answer_bound_ms = 0;
};
// Within the bounds a run's line has.
ServerProbe ProbeRfc2217Server(Clock& clock, const std::string& address);

// The modem lines of a serial device (TIOCMGET bits), opened without
// waiting for a carrier and closed again; nothing when it has none (a
// pseudo-terminal) or cannot be opened.
std::optional<int> ReadSerialModemLines(const std::string& device);

// The printable text of bytes a server sent, on one line: what a log or
// the check may show of it (at most max characters).
std::string PrintableText(std::string_view bytes, std::size_t max);

}  // namespace cirra
