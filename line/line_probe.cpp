/*
 * Finds out what stands behind an address, a dial command or a serial device by briefly opening
 * it. ConnectWithin drives a TelnetLink through its opening, with WaitOn sleeping between looks;
 * ProbeTcp and ProbeRfc2217Server both build on it, and ProbeDial first works out the address and
 * then goes through ProbeTcp. Each link is local to its probe, so nothing is kept between calls.
 * An empty reason from ConnectWithin means connected.
 */
#include "line/line_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "line/modem_line.h"
#include "line/rfc2217_line.h"
#include "line/telnet_link.h"
#include "proto/com_port.h"
#include "proto/hayes.h"

namespace cirra {
namespace {

// Blocks until the link may have moved on, or the deadline.
void WaitOn(Clock& clock, TelnetLink& link, std::int64_t deadline_ms) {
  std::vector<pollfd> fds;
  int timeout = -1;
  link.AddWaitSources(fds, timeout, true);
  const std::int64_t left = std::max<std::int64_t>(0, deadline_ms - clock.NowMs());
  // A negative timeout means the link set no timer. With 300 ms left, no timer gives 300, a timer
  // of 50 stays 50 and one of 1000 is cut to 300.
  if (timeout < 0 || timeout > left) timeout = static_cast<int>(left);
  ::poll(fds.data(), fds.size(), timeout);
}

// Connects the link to the address within the bound; empty, or why not.
std::string ConnectWithin(Clock& clock, TelnetLink& link, const std::string& address, int bound_ms) {
  const DialTarget target = ParseDialTarget(address);
  if (!target.valid || target.is_number) return "not a HOST:PORT address";
  link.Connect(target.host, target.port, bound_ms);
  // Runs 100 ms past the bound given to Connect, so that a link giving up at that bound is still
  // looked at and can supply its own reason.
  const std::int64_t deadline = clock.NowMs() + bound_ms + 100;
  while (link.Opening() && clock.NowMs() < deadline) {
    WaitOn(clock, link, deadline);
    link.Progress();
  }
  if (link.Up()) return {};
  // An empty string would read as success, so a failure without a reason gets a text here.
  return link.reason().empty() ? std::string("no connection") : link.reason();
}

}  // namespace

// Each run of other bytes between printable ones becomes one blank, and those at either end
// vanish: "\r\nHi\r\n\r\nthere\r\n" gives "Hi there".
std::string PrintableText(std::string_view bytes, std::size_t max) {
  std::string text;
  bool blank = false;
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) {
      blank = !text.empty();
      continue;
    }
    if (blank) text += ' ';
    blank = false;
    text += c;
    if (text.size() >= max) break;
  }
  return text;
}

std::string ProbeTcp(Clock& clock, const std::string& address, int bound_ms, bool* refused) {
  TelnetLink link(clock, false);
  std::string why = ConnectWithin(clock, link, address, bound_ms);
  if (refused != nullptr) *refused = !why.empty() && link.error() == ECONNREFUSED;
  return why;
}

DialProbe ProbeDial(Clock& clock, const FossilConfig& config, std::string_view dial_command, int bound_ms) {
  DialProbe probe;
  probe.dial = DialStringOf(dial_command);
  if (probe.dial.empty()) return probe;
  const DialTarget as_given = ParseDialTarget(probe.dial);
  probe.number = as_given.valid && as_given.is_number;
  // A dial that leads nowhere returns with both address and reason empty, so a caller must look at
  // address before taking an empty reason for a connection.
  if (!ResolveDial(config, probe.dial).valid) return probe;
  probe.address = probe.number ? config.Phone(as_given.digits) : probe.dial;
  probe.reason = ProbeTcp(clock, probe.address, bound_ms, &probe.refused);
  return probe;
}

ServerProbe ProbeRfc2217Server(Clock& clock, const std::string& address) {
  const int connect_bound_ms = Rfc2217Line::kConnectBoundMs;
  const int answer_bound_ms = Rfc2217Line::kAnswerBoundMs;
  ServerProbe probe;
  probe.answer_bound_ms = answer_bound_ms;
  TelnetLink link(clock, true);
  probe.reason = ConnectWithin(clock, link, address, connect_bound_ms);
  if (!probe.reason.empty()) return probe;
  link.Start();
  std::string data;
  // The answer gets its full bound from here, however long connecting took.
  std::int64_t deadline = clock.NowMs() + answer_bound_ms;
  const auto answered = [&] {
    return link.codec().ComPortAgreed() || link.codec().ComPortRefused() || link.EchoedOpening();
  };
  while (link.Up() && !answered() && clock.NowMs() < deadline) {
    WaitOn(clock, link, deadline);
    while (link.ReadOnce(data) > 0) {
    }
  }
  probe.data_bytes = data.size();
  // Tested before the answers: a link that is down counts as closed even if the option had been
  // settled.
  if (!link.Up()) {
    probe.kind = ServerProbe::Kind::kClosedAtOnce;
    probe.reason = PrintableText(data, 120);
    return probe;
  }
  // The echo goes first, because our own negotiation coming back could otherwise pass for the
  // server's answer.
  if (link.EchoedOpening()) {
    probe.kind = ServerProbe::Kind::kRawEcho;
  } else if (link.codec().ComPortAgreed()) {
    probe.kind = ServerProbe::Kind::kAgreed;
  } else if (link.codec().ComPortRefused()) {
    probe.kind = ServerProbe::Kind::kRefused;
  } else {
    probe.kind = ServerProbe::Kind::kSilent;
  }
  if (probe.kind != ServerProbe::Kind::kAgreed) return probe;
  // The modem state: servers report it as the option is agreed, or once
  // asked to (the mask changes what the server tells, nothing of the line).
  link.SendComPort(comport::EncodeByte(comport::kSetModemstateMask, 0xFF));
  link.Flush();
  deadline = clock.NowMs() + answer_bound_ms;
  // Bodies are taken before the first wait, since the state may have arrived with the agreement,
  // and before the deadline test, so the last read still counts. Running out of time leaves
  // modem_state empty and the kind kAgreed.
  for (;;) {
    for (const std::string& body : link.codec().TakeComPortBodies()) {
      const auto m = comport::Parse(body);
      if (m && m->FromServer() && m->Base() == comport::kNotifyModemstate && m->Byte()) {
        probe.modem_state = *m->Byte();
        probe.dcd = (*probe.modem_state & comport::kModemCarrier) != 0;
        probe.dsr = (*probe.modem_state & comport::kModemReady) != 0;
        probe.cts = (*probe.modem_state & comport::kModemClearToSend) != 0;
        return probe;
      }
    }
    if (!link.Up() || clock.NowMs() >= deadline) return probe;
    WaitOn(clock, link, deadline);
    while (link.ReadOnce(data) > 0) {
    }
  }
}

std::optional<int> ReadSerialModemLines(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  int lines = 0;
  // Zero is a valid reading (no line raised), so failure is kept apart from the value.
  const bool has = ::ioctl(fd, TIOCMGET, &lines) == 0;
  ::close(fd);
  if (!has) return std::nullopt;
  return lines;
}

}  // namespace cirra
