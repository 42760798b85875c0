/*
 * Tries the line a run would use and puts the outcome into words. ProbePort reads the FOSSIL.CFG
 * settings, settles what needs no line, and hands the port to one of three probes by its kind. The
 * probes share one PortFinding: problem is for a port that could not serve a run, tried for what
 * was seen and the advice on it. An empty reason from a probe call means that it succeeded.
 */
#include "program/line_check.h"

#include <sys/ioctl.h>

#include <cstdio>
#include <string>

#include "console/kit.h"
#include "line/fossil_config.h"
#include "line/line_probe.h"
#include "line/port_lock.h"
#include "platform/run_lock.h"

namespace cirra {
namespace {

// How long the check gives a TCP connection, a server's answer.
constexpr int kConnectBoundMs = 3000;
// At most this many PHONE targets are tried.
constexpr std::size_t kMostPhones = 16;

// The mask keeps the low byte, so there are two digits at most: 5 gives "0x05", and four
// characters and the end mark fit the buffer.
std::string Hex(int value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", value & 0xFF);
  return buf;
}

// The modem lines in words: "DCD off, DSR on, CTS on".
std::string LinesInWords(bool dcd, bool dsr, bool cts) {
  // The blank belongs to the word, so the names before it are written without one.
  const auto on = [](bool b) { return b ? " on" : " off"; };
  return std::string("DCD") + on(dcd) + ", DSR" + on(dsr) + ", CTS" + on(cts);
}

// Shared by the network and the serial probe. It has no full stop, as both callers add their own.
const char* const kTiedLine =
    "the modem holds its carrier line up (&C0): put &C1 in InitCmd so that it follows the carrier";

// The built-in modem: where DialCmd leads, connected to (when it cannot be
// reached, the run's dial would answer BUSY or NO CARRIER), and every
// other PHONE target.
void ProbeModem(Clock& clock, const FossilConfig& config, const Settings& settings, PortFinding& found) {
  // No outcome here sets problem: the built-in modem can serve a run even when its target does not
  // answer.
  found.what = "MODEM (the built-in modem)";
  // The blanks are taken out of the dial command before it is read. The view is of a temporary
  // that lasts to the end of this statement, long enough for the call.
  const DialProbe dial = ProbeDial(clock, config, RemoveChars(RemoveMode::kEvery, ' ', settings.DialCmd).view(),
                                   kConnectBoundMs);
  // The order matters: each test relies on the ones before it. Nothing dialled comes first, then a
  // target without an address, and only with an address does an empty reason mean that the
  // connection was made.
  if (dial.dial.empty()) {
    found.tried.push_back("DialCmd " + settings.DialCmd.str() + " dials nothing: the built-in modem answers ERROR.");
  } else if (dial.address.empty()) {
    found.tried.push_back(dial.number ? "DialCmd dials " + dial.dial +
                                            ", for which FOSSIL.CFG has no PHONE line that leads to an address: the "
                                            "built-in modem answers NO CARRIER."
                                      : "DialCmd dials " + dial.dial +
                                            ", which is no HOST:PORT address: the built-in modem answers NO CARRIER.");
  } else if (dial.reason.empty()) {
    found.tried.push_back("DialCmd leads to " + dial.address + ", which answers (a TCP connection; no call made).");
  } else {
    found.tried.push_back("DialCmd leads to " + dial.address + ": " + dial.reason + " (the run's dial would answer " +
                          (dial.refused ? "BUSY" : "NO CARRIER") + ").");
  }
  // Counts the targets other than DialCmd's own, so the skipped one does not use up a place.
  std::size_t tried = 0;
  for (const auto& [digits, address] : config.phones) {
    // Already reported above; a second connection would tell nothing new.
    if (address == dial.address) continue;
    // The 17th target is not connected to, it only brings the closing note. With 3000 ms for each,
    // 16 silent targets can take about 48 seconds.
    if (++tried > kMostPhones) {
      found.tried.push_back("Further PHONE lines are not tried.");
      break;
    }
    const std::string why = ProbeTcp(clock, address, kConnectBoundMs);
    found.tried.push_back("PHONE " + digits + " leads to " + address +
                          (why.empty() ? ", which answers." : ": " + why + "."));
  }
}

// A network serial server: connected to and offered the option, as a run
// would; what it answered decides the advice. The check connects only
// when no run holds the directory: a second connection could take the
// server's port from the run's.
void ProbeServer(Clock& clock, const PortSetup& setup, PortFinding& found) {
  const std::string name = "RFC2217 " + setup.device;
  found.what = name + (setup.carrier_always ? " CARRIER ALWAYS" : "") + " (a network serial server)";
  // Declared outside the if so that it lasts through the probe below. main takes the same lock on
  // "." for a run, but not for --check, which would otherwise find the directory held by itself.
  RunLock lock;
  if (std::string why; !lock.Take(".", why)) {
    // Goes into tried, not problem: a port in use by a run is no fault of the set-up.
    found.tried.push_back(name + ": not tried, " + why + " (a second connection could take the line from it).");
    return;
  }
  const ServerProbe probe = ProbeRfc2217Server(clock, setup.device);
  // The common ending of the three outcomes in which the server answers the connection but does
  // not agree to the option. It starts with a semicolon because it continues their sentences.
  const std::string plain =
      "; a run would use it as a plain link: no line settings, no DTR, the carrier taken as the connection but for "
      "the modem's own BUSY or NO CARRIER.";
  // The first two kinds leave no usable connection and set problem. The next three still allow a
  // plain link and only add a note. With no default, a compiler can warn when a new kind is not
  // handled.
  switch (probe.kind) {
    case ServerProbe::Kind::kUnreached: found.problem = name + ": " + probe.reason; return;
    case ServerProbe::Kind::kClosedAtOnce:
      found.problem = name + ": the server closed the connection at once" +
                      (probe.reason.empty() ? std::string() : ", saying: " + probe.reason);
      return;
    case ServerProbe::Kind::kRawEcho:
      found.tried.push_back(name +
                            " is a raw TCP port, not RFC 2217: the telnet negotiation came back as it was "
                            "sent (its modem echoes). In ser2net the accepter for RFC 2217 is "
                            "\"telnet(rfc2217),tcp,...\"" +
                            plain);
      return;
    case ServerProbe::Kind::kRefused:
      found.tried.push_back(name + ": a telnet server that refused the COM-PORT option (no RFC 2217 on that port)" +
                            plain);
      return;
    case ServerProbe::Kind::kSilent:
      found.tried.push_back(
          name + ": no answer to the COM-PORT option in " + std::to_string(probe.answer_bound_ms) + " ms (" +
          (probe.data_bytes > 0 ? std::to_string(probe.data_bytes) + " bytes of data came" : "nothing came") +
          "): a raw TCP port to a device that does not echo, or no telnet at all" + plain);
      return;
    // The one kind that goes on to the modem lines below.
    case ServerProbe::Kind::kAgreed: break;
  }
  // Must come before modem_state is read through * further down, as it may hold no value.
  if (!probe.modem_state) {
    found.tried.push_back(name + ": COM-PORT-OPTION agreed; the server reported no modem state.");
    return;
  }
  const bool dcd = probe.dcd, dsr = probe.dsr, cts = probe.cts;
  found.tried.push_back(name + ": COM-PORT-OPTION agreed; modem state " + Hex(*probe.modem_state) + " (" +
                        LinesInWords(dcd, dsr, cts) + ").");
  // The lines seen are weighed against CARRIER ALWAYS, and one piece of advice at most is given.
  // No lines with the setting is as it should be and adds nothing; so does DSR and CTS on with DCD
  // off and no setting.
  const bool lines = dcd || dsr || cts;
  if (!lines && !setup.carrier_always) {
    found.tried.push_back(name +
                          ": the server reports no modem lines at all: a port without them (a pty, a 3-wire "
                          "cable, ser2net's local) never shows a carrier, so the run would wait out its "
                          "time-out. Add CARRIER ALWAYS to its PORT line (or check that the modem is on).");
  } else if (lines && setup.carrier_always) {
    found.tried.push_back(name +
                          ": the port has modem lines; without CARRIER ALWAYS the carrier would follow the "
                          "modem's DCD.");
  } else if (dcd && !setup.carrier_always) {
    found.tried.push_back(name + ": the carrier is up before any call: " + kTiedLine + ".");
  }
}

// A serial device: free to open and lock, and its modem lines.
void ProbeSerial(const PortSetup& setup, PortFinding& found) {
  const std::string name = "SERIAL " + setup.device;
  found.what = name + ", free to open and lock";
  // Has to succeed before the modem lines are read: a device that cannot be opened or locked is a
  // problem and ends the probe.
  if (std::string why = ProbeSerialDevice(setup.device); !why.empty()) {
    found.problem = name + ": " + why;
    return;
  }
  // No value means a device without modem lines, which is not the same as a value of 0, where the
  // lines exist and all are off.
  const std::optional<int> lines = ReadSerialModemLines(setup.device);
  if (!lines) {
    found.tried.push_back(name +
                          " has no modem lines (a pseudo-terminal): the carrier counts as present but for "
                          "the modem's own BUSY or NO CARRIER.");
    return;
  }
  // TIOCM_CAR is the system's name for the carrier line, DCD.
  const bool dcd = (*lines & TIOCM_CAR) != 0;
  const bool dsr = (*lines & TIOCM_DSR) != 0;
  const bool cts = (*lines & TIOCM_CTS) != 0;
  found.tried.push_back(name + ": modem lines " + LinesInWords(dcd, dsr, cts) + ".");
  // Two separate tests, as both can hold: DCD on with DSR and CTS off gives both notes.
  if (dcd) found.tried.push_back(name + ": the carrier is up before any call: " + kTiedLine + ".");
  if (!dsr && !cts) found.tried.push_back(name + ": neither DSR nor CTS: is the modem switched on and cabled?");
}

}  // namespace

PortFinding ProbePort(Clock& clock, int port, const Settings& settings) {
  PortFinding found;
  const std::string cfg = FindFossilConfig();
  // Noted when the file found is not the plain name in the current directory. The note is set
  // before the tests below, so it is kept when they return a problem.
  if (!cfg.empty() && cfg != kFossilConfigName) found.notes.push_back("FOSSIL.CFG is read from " + cfg + ".");
  const FossilConfig config = ReadFossilConfig();
  // A file that could not be read properly ends the check before any line is touched.
  if (!config.error.empty()) {
    found.problem = config.error;
    return found;
  }
  // Stopped here so that config.Port is not asked for port 0.
  if (port == 0) {
    found.problem = kNoPortZero;
    return found;
  }
  const PortSetup setup = config.Port(port);
  switch (setup.kind) {
    case PortSetup::Kind::kModem: ProbeModem(clock, config, settings, found); break;
    case PortSetup::Kind::kRfc2217: ProbeServer(clock, setup, found); break;
    case PortSetup::Kind::kSerial: ProbeSerial(setup, found); break;
  }
  return found;
}

}  // namespace cirra
