// Fuzz target: the Hayes command interpreter. The input is a stream of
// bytes from the computer with line events mixed in: a byte 0xF8-0xFF is
// an event (time moves on, the dial answers, is busy, the far end closes,
// DTR drops or rises), any other byte is sent as it stands.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "proto/hayes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cirra;
  HayesModem modem;
  std::int64_t now = 0;
  for (std::size_t i = 0; i < size; ++i) {
    HayesOutput out;
    const std::uint8_t b = data[i];
    switch (b) {
      case 0xF8: now += 1100; modem.Poll(now, out); break;
      case 0xF9: now += 50000; modem.Poll(now, out); break;
      case 0xFA: modem.Connected(2400, now, out); break;
      case 0xFB: modem.DialFailed(HayesResult::kBusy, out); break;
      case 0xFC: modem.RemoteClosed(out); break;
      case 0xFD: modem.SetDtr(false, out); break;
      case 0xFE: modem.SetDtr(true, out); break;
      case 0xFF: now += 20; modem.Poll(now, out); break;
      default: {
        const char c = static_cast<char>(b);
        modem.FromComputer(std::string_view(&c, 1), now, out);
        break;
      }
    }
    // One byte or event answers with one line's results at most: a line of
    // 253 ATI commands (24 characters each) is the longest.
    if (out.to_computer.size() > 255 * 24 + 16) std::abort();
    if (out.to_line.size() > 1) std::abort();
    for (const auto& a : out.actions) {
      if (a.kind == HayesAction::Kind::kDial) {
        if (a.target.empty()) std::abort();
        DialTarget t = ParseDialTarget(a.target);
        if (t.valid && !t.is_number && (t.host.empty() || t.port == 0)) std::abort();
      }
    }
    if (modem.OnLine() && !modem.Connection()) std::abort();
    if (modem.mode() == HayesModem::Mode::kDialling && !out.to_line.empty()) std::abort();
  }
  return 0;
}
