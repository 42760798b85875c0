// The Hayes input stream of the fuzz target and of the regression cases:
// bytes from the computer with line events mixed in. A byte 0xF8-0xFF is
// an event (time moves on, the dial answers, is busy, the far end closes,
// DTR drops or rises); any other byte is sent as it stands. One reading of
// the format serves both, so every corpus file is also a regression case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "proto/hayes.h"

namespace cirra::testing {

enum class HayesEvent : std::uint8_t {
  kTime1100 = 0xF8,    // 1.1 s pass (longer than the default guard time)
  kTime50000 = 0xF9,   // 50 s pass (the default carrier wait)
  kAnswered = 0xFA,    // the dial is answered at 2400 bit/s
  kBusy = 0xFB,        // the dial finds the line busy
  kRemoteGone = 0xFC,  // the far end closes the connection
  kDtrLow = 0xFD,
  kDtrHigh = 0xFE,
  kTime20 = 0xFF,  // 20 ms pass
};
inline constexpr std::uint8_t kFirstHayesEvent = 0xF8;
inline constexpr long kAnswerSpeed = 2400;

// Feeds one byte of the stream to the modem at *now (moved on by the time
// events); true when the byte was an event.
inline bool FeedHayes(HayesModem& modem, std::uint8_t b, std::int64_t& now, HayesOutput& out) {
  if (b < kFirstHayesEvent) {
    const char c = static_cast<char>(b);
    modem.FromComputer(std::string_view(&c, 1), now, out);
    return false;
  }
  switch (static_cast<HayesEvent>(b)) {
    case HayesEvent::kTime1100:
      now += 1100;
      modem.Poll(now, out);
      break;
    case HayesEvent::kTime50000:
      now += 50000;
      modem.Poll(now, out);
      break;
    case HayesEvent::kAnswered: modem.Connected(kAnswerSpeed, now, out); break;
    case HayesEvent::kBusy: modem.DialFailed(HayesResult::kBusy, out); break;
    case HayesEvent::kRemoteGone: modem.RemoteClosed(out); break;
    case HayesEvent::kDtrLow: modem.SetDtr(false, out); break;
    case HayesEvent::kDtrHigh: modem.SetDtr(true, out); break;
    case HayesEvent::kTime20:
      now += 20;
      modem.Poll(now, out);
      break;
  }
  return true;
}

// What is wrong with the output of one byte or event, or nullptr when it
// is sound: one byte answers with one command line's results at most (a
// line of 253 ATI commands, 24 characters each, is the longest), on line a
// byte passes as one byte, a dial has a target, a network target has a
// host and a port, the modem is on line only with a connection and sends
// nothing to the line while it dials.
inline const char* HayesStepFault(const HayesModem& modem, const HayesOutput& out) {
  constexpr std::size_t kLongestLine = 255, kIdentityAnswer = 24, kResultRoom = 16;
  if (out.to_computer.size() > kLongestLine * kIdentityAnswer + kResultRoom) return "too long an answer";
  if (out.to_line.size() > 1) return "more than one byte to the line";
  for (const auto& a : out.actions) {
    if (a.kind != HayesAction::Kind::kDial) continue;
    if (a.target.empty()) return "a dial without a target";
    DialTarget t = ParseDialTarget(a.target);
    if (t.valid && !t.is_number && (t.host.empty() || t.port == 0)) return "a network target without host or port";
  }
  if (modem.OnLine() && !modem.Connection()) return "on line without a connection";
  if (modem.mode() == HayesModem::Mode::kDialling && !out.to_line.empty()) return "data to the line while dialling";
  return nullptr;
}

// The name of an event byte, for the regression transcripts.
inline const char* HayesEventName(std::uint8_t b) {
  switch (static_cast<HayesEvent>(b)) {
    case HayesEvent::kTime1100: return "1.1 s pass";
    case HayesEvent::kTime50000: return "50 s pass";
    case HayesEvent::kAnswered: return "answered";
    case HayesEvent::kBusy: return "busy";
    case HayesEvent::kRemoteGone: return "far end gone";
    case HayesEvent::kDtrLow: return "DTR low";
    case HayesEvent::kDtrHigh: return "DTR high";
    case HayesEvent::kTime20: return "20 ms pass";
  }
  return "?";
}

}  // namespace cirra::testing
