#include "proto/hayes.h"

#include <algorithm>
#include <cctype>

namespace cirra {
namespace {

struct ResultWord {
  HayesResult result;
  const char* word;
};

constexpr ResultWord kResultWords[] = {
    {HayesResult::kOk, "OK"},           {HayesResult::kConnect, "CONNECT"},
    {HayesResult::kRing, "RING"},       {HayesResult::kNoCarrier, "NO CARRIER"},
    {HayesResult::kError, "ERROR"},     {HayesResult::kNoDialtone, "NO DIALTONE"},
    {HayesResult::kBusy, "BUSY"},       {HayesResult::kNoAnswer, "NO ANSWER"},
};

// The numeric CONNECT codes of the usual speeds (V0 with X1 and up).
struct SpeedCode {
  long speed;
  int code;
};
constexpr SpeedCode kConnectCodes[] = {
    {1200, 5}, {2400, 10}, {4800, 11}, {9600, 12}, {19200, 14}, {38400, 28},
};

// Register defaults after Z and &F: escape character, line end, line feed,
// backspace, dial-tone wait, carrier wait (s), comma pause, guard time
// (in 50ths of a second).
struct RegisterDefault {
  int reg;
  int value;
};
constexpr RegisterDefault kRegisterDefaults[] = {
    {2, 43}, {3, 13}, {4, 10}, {5, 8}, {6, 2}, {7, 50}, {8, 2}, {9, 6}, {10, 14}, {11, 95}, {12, 50},
};

constexpr const char* kIdentity = "Cirra built-in modem";

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number at pos; -1 when there is none.
int ReadNumber(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || !IsDigit(s[pos])) return -1;
  int n = 0;
  while (pos < s.size() && IsDigit(s[pos])) {
    if (n < 100000) n = n * 10 + (s[pos] - '0');
    ++pos;
  }
  return n;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == ';')) s.remove_suffix(1);
  return s;
}

}  // namespace

void HayesModem::Reset() {
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  extended_ = 4;
  dtr_mode_ = 2;
  s_.fill(0);
  for (const auto& d : kRegisterDefaults) s_[static_cast<std::size_t>(d.reg)] = d.value;
}

void HayesModem::FromComputer(std::string_view bytes, std::int64_t now_ms, HayesOutput& out) {
  const std::int64_t guard = s_[12] * 20;
  for (char c : bytes) {
    current_ms_ = now_ms;
    // The LF of the dial command's line end is no data, even when the
    // connection came up before it arrived.
    const bool after_dial = after_dial_;
    after_dial_ = false;
    if (after_dial && c == static_cast<char>(s_[4])) continue;
    switch (mode_) {
      case Mode::kOnline: {
        if (s_[2] <= 127 && c == static_cast<char>(s_[2])) {
          if (plus_count_ == 0 && now_ms - last_byte_ms_ >= guard) {
            plus_count_ = 1;
          } else if (plus_count_ > 0 && plus_count_ < 3 && now_ms - plus_ms_ < guard) {
            ++plus_count_;
          } else {
            plus_count_ = 0;
          }
          plus_ms_ = now_ms;
        } else {
          plus_count_ = 0;
        }
        out.to_line.push_back(c);
        break;
      }
      case Mode::kDialling:
        // The line feed after the dial command's CR, and NULs, are no
        // keystrokes.
        if (c == static_cast<char>(s_[4]) || c == 0) break;
        // A byte from the computer ends the dial; it starts the next command
        // line, so that a redial typed over a pending dial still works.
        HangUp(out);
        Say(HayesResult::kNoCarrier, out);
        CommandByte(c, out);
        break;
      case Mode::kCommand:
      case Mode::kOnlineCommand:
        CommandByte(c, out);
        break;
    }
    last_byte_ms_ = now_ms;
  }
}

void HayesModem::Poll(std::int64_t now_ms, HayesOutput& out) {
  if (mode_ == Mode::kOnline && plus_count_ == 3 && now_ms - plus_ms_ >= s_[12] * 20 &&
      now_ms - last_byte_ms_ >= s_[12] * 20) {
    plus_count_ = 0;
    mode_ = Mode::kOnlineCommand;
    Say(HayesResult::kOk, out);
  }
  if (mode_ == Mode::kDialling && now_ms - dial_started_ms_ >= static_cast<std::int64_t>(s_[7]) * 1000) {
    HangUp(out);
    Say(HayesResult::kNoCarrier, out);
  }
}

void HayesModem::Connected(long speed, std::int64_t now_ms, HayesOutput& out) {
  if (mode_ != Mode::kDialling) return;
  mode_ = Mode::kOnline;
  connect_speed_ = speed;
  last_byte_ms_ = now_ms;
  plus_count_ = 0;
  Say(HayesResult::kConnect, out);
}

void HayesModem::DialFailed(HayesResult result, HayesOutput& out) {
  if (mode_ != Mode::kDialling) return;
  mode_ = Mode::kCommand;
  off_hook_ = false;
  Say(result, out);
}

void HayesModem::RemoteClosed(HayesOutput& out) {
  if (!Connection()) return;
  mode_ = Mode::kCommand;
  off_hook_ = false;
  Say(HayesResult::kNoCarrier, out);
}

void HayesModem::SetDtr(bool high, HayesOutput& out) {
  if (high) return;
  switch (dtr_mode_) {
    case 1:
      if (mode_ == Mode::kOnline) {
        mode_ = Mode::kOnlineCommand;
        Say(HayesResult::kOk, out);
      }
      return;
    case 2:
    case 3:
      if (mode_ != Mode::kCommand) {
        HangUp(out);
        Say(HayesResult::kNoCarrier, out);
      }
      off_hook_ = false;
      if (dtr_mode_ == 3) Reset();
      return;
    default:
      return;
  }
}

void HayesModem::HangUp(HayesOutput& out) {
  if (mode_ != Mode::kCommand) out.actions.push_back({HayesAction::Kind::kHangUp, {}});
  mode_ = Mode::kCommand;
  off_hook_ = false;
  plus_count_ = 0;
}

void HayesModem::CommandByte(char c, HayesOutput& out) {
  if (echo_) out.to_computer.push_back(c);
  if (c == static_cast<char>(s_[3])) {
    std::string line;
    line.swap(line_);
    ExecuteLine(std::move(line), out);
    return;
  }
  if (c == static_cast<char>(s_[5])) {
    if (!line_.empty()) line_.pop_back();
    return;
  }
  // A/ repeats the last command line at once.
  if (c == '/' && line_.size() == 1 && Upper(line_[0]) == 'A') {
    line_.clear();
    if (echo_) out.to_computer.push_back(static_cast<char>(s_[3]));
    ExecuteLine(last_line_, out);
    return;
  }
  if (static_cast<unsigned char>(c) < 32) return;  // LF and other controls
  if (line_.size() < 255) line_.push_back(c);
}

void HayesModem::ExecuteLine(std::string line, HayesOutput& out) {
  // The command starts at the first "AT"; anything before it is noise.
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (Upper(line[i]) == 'A' && Upper(line[i + 1]) == 'T') {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return;
  last_line_ = line.substr(at);
  bool dialled = false;
  bool ok = Execute(std::string_view(last_line_).substr(2), out, dialled);
  if (dialled) {
    after_dial_ = true;
    return;
  }
  if (!ok) Say(HayesResult::kError, out);
}

bool HayesModem::Execute(std::string_view cmds, HayesOutput& out, bool& dialled) {
  std::size_t pos = 0;
  while (pos < cmds.size()) {
    char c = Upper(cmds[pos++]);
    if (c == ' ') continue;
    if (c == 'D') {
      std::string_view dial = Trim(cmds.substr(pos));
      if (!dial.empty() && (Upper(dial[0]) == 'T' || Upper(dial[0]) == 'P')) dial = Trim(dial.substr(1));
      if (dial.empty()) return false;
      if (Connection()) HangUp(out);
      mode_ = Mode::kDialling;
      off_hook_ = true;
      dial_started_ms_ = current_ms_;
      out.actions.push_back({HayesAction::Kind::kDial, std::string(dial)});
      dialled = true;
      return true;
    }
    if (c == 'S') {
      int reg = ReadNumber(cmds, pos);
      if (reg < 0 || reg > 255 || pos >= cmds.size()) return false;
      if (cmds[pos] == '?') {
        ++pos;
        std::string v = std::to_string(s_[static_cast<std::size_t>(reg)]);
        SayText(std::string(3 - std::min<std::size_t>(3, v.size()), '0') + v, out);
        continue;
      }
      if (cmds[pos] != '=') return false;
      ++pos;
      int value = ReadNumber(cmds, pos);
      if (value < 0 || value > 255) return false;
      s_[static_cast<std::size_t>(reg)] = value;
      continue;
    }
    if (c == '&') {
      if (pos >= cmds.size()) return false;
      char sub = Upper(cmds[pos++]);
      int n = ReadNumber(cmds, pos);
      if (sub == 'F') {
        Reset();
      } else if (sub == 'D') {
        if (n > 3) return false;
        dtr_mode_ = n < 0 ? 0 : n;
      } else if (sub < 'A' || sub > 'Z') {
        return false;
      }
      continue;
    }
    int n = ReadNumber(cmds, pos);
    int v = n < 0 ? 0 : n;
    switch (c) {
      case 'Z':
        HangUp(out);
        Reset();
        Say(HayesResult::kOk, out);
        return true;  // the rest of the line is not read after a reset
      case 'E':
        if (v > 1) return false;
        echo_ = v == 1;
        break;
      case 'V':
        if (v > 1) return false;
        verbose_ = v == 1;
        break;
      case 'Q':
        if (v > 1) return false;
        quiet_ = v == 1;
        break;
      case 'H':
        if (v > 1) return false;
        if (v == 0) {
          HangUp(out);
        } else {
          off_hook_ = true;
        }
        break;
      case 'M':
      case 'L':
        if (v > 3) return false;
        break;
      case 'X':
        if (v > 4) return false;
        extended_ = v;
        break;
      case 'I':
        SayText(kIdentity, out);
        break;
      case 'O':
        if (!Connection()) {
          Say(HayesResult::kNoCarrier, out);
          return true;
        }
        mode_ = Mode::kOnline;
        plus_count_ = 0;
        Say(HayesResult::kConnect, out);
        return true;
      default:
        return false;
    }
  }
  Say(HayesResult::kOk, out);
  return true;
}

void HayesModem::Say(HayesResult result, HayesOutput& out) {
  if (quiet_) return;
  const bool with_speed = result == HayesResult::kConnect && extended_ > 0 && connect_speed_ > 0;
  if (verbose_) {
    std::string word;
    for (const auto& w : kResultWords) {
      if (w.result == result) word = w.word;
    }
    if (with_speed) word += " " + std::to_string(connect_speed_);
    out.to_computer += "\r\n" + word + "\r\n";
    return;
  }
  int code = static_cast<int>(result);
  if (with_speed) {
    for (const auto& sc : kConnectCodes) {
      if (sc.speed == connect_speed_) code = sc.code;
    }
  }
  out.to_computer += std::to_string(code) + "\r";
}

void HayesModem::SayText(std::string_view text, HayesOutput& out) {
  if (verbose_) out.to_computer += "\r\n";
  out.to_computer += std::string(text) + "\r\n";
}

std::string DialDigits(std::string_view text) {
  std::string d;
  for (char c : text) {
    if (IsDigit(c)) d.push_back(c);
  }
  return d;
}

DialTarget ParseDialTarget(std::string_view dial) {
  DialTarget t;
  dial = Trim(dial);
  if (dial.empty()) return t;
  const bool network = std::any_of(dial.begin(), dial.end(), [](char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '.' || c == ':' || c == '[';
  });
  if (!network) {
    t.is_number = true;
    t.digits = DialDigits(dial);
    t.valid = !t.digits.empty();
    return t;
  }
  std::string_view port_text;
  if (dial.front() == '[') {
    std::size_t close = dial.find(']');
    if (close == std::string_view::npos) return t;
    t.host = std::string(dial.substr(1, close - 1));
    std::string_view rest = dial.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return t;
      port_text = rest.substr(1);
      if (port_text.empty()) return t;
    }
  } else if (std::count(dial.begin(), dial.end(), ':') == 1) {
    std::size_t colon = dial.find(':');
    t.host = std::string(dial.substr(0, colon));
    port_text = dial.substr(colon + 1);
    if (port_text.empty()) return t;
  } else {
    t.host = std::string(dial);  // a name, an IPv4 address or a bare IPv6 address
  }
  if (t.host.empty()) return t;
  if (!port_text.empty()) {
    if (!std::all_of(port_text.begin(), port_text.end(), IsDigit) || port_text.size() > 5) return t;
    long port = std::stol(std::string(port_text));
    if (port < 1 || port > 65535) return t;
    t.port = static_cast<std::uint16_t>(port);
  }
  t.valid = true;
  return t;
}

}  // namespace cirra
