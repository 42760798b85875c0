#include "proto/hayes.h"

#include <algorithm>
#include <cctype>

#include "console/kit.h"

namespace cirra {
namespace {

struct ResultWord {
  HayesResult result;
  const char* word;
};

constexpr ResultWord kResultWords[] = {
    {HayesResult::kOk, "OK"},       {HayesResult::kConnect, "CONNECT"},
    {HayesResult::kRing, "RING"},   {HayesResult::kNoCarrier, "NO CARRIER"},
    {HayesResult::kError, "ERROR"}, {HayesResult::kNoDialtone, "NO DIALTONE"},
    {HayesResult::kBusy, "BUSY"},   {HayesResult::kNoAnswer, "NO ANSWER"},
};

// The numeric CONNECT codes of the usual speeds (V0 with X1 and up).
struct SpeedCode {
  long speed;
  int code;
};
constexpr SpeedCode kConnectCodes[] = {
    {1200, 5}, {2400, 10}, {4800, 11}, {9600, 12}, {19200, 14}, {38400, 28},
};

// Register defaults after Z and &F.
struct RegisterDefault {
  HayesModem::SRegister reg;
  int value;
};
constexpr RegisterDefault kRegisterDefaults[] = {
    {HayesModem::kEscapeChar, '+'},  {HayesModem::kLineEnd, '\r'},    {HayesModem::kLineFeed, '\n'},
    {HayesModem::kBackspace, 8},     {HayesModem::kDialToneWait, 2},  {HayesModem::kCarrierWait, 50},
    {HayesModem::kCommaPause, 2},    {HayesModem::kCarrierDetect, 6}, {HayesModem::kCarrierLossWait, 14},
    {HayesModem::kToneDuration, 95}, {HayesModem::kGuardTime, 50},
};
// An escape character above this value turns the +++ escape off.
constexpr int kHighestEscapeChar = 127;
// The guard time register counts 50ths of a second.
constexpr std::int64_t kGuardTimeUnitMs = 20;
constexpr std::int64_t kMsPerSecond = 1000;
// The escape is this many escape characters in a row.
constexpr int kEscapeLength = 3;
// The largest value an S-register holds.
constexpr int kMaxRegisterValue = 255;
// An Sn? answer has at least this many digits.
constexpr std::size_t kRegisterAnswerDigits = 3;
// A command line keeps at most this many characters.
constexpr std::size_t kMaxCommandLine = 255;
// Below this a byte is a control character, never part of a command line.
constexpr unsigned char kFirstPrintable = 32;
// The largest value of the numbered commands.
constexpr int kMaxSwitch = 1;          // E, V, Q, H
constexpr int kMaxSpeakerSetting = 3;  // M, L
constexpr int kMaxResultLevel = 4;     // X
constexpr int kMaxDtrMode = static_cast<int>(HayesModem::DtrMode::kHangsUpAndResets);
// The result level after a reset (X4): above kPlainConnect, CONNECT carries the speed.
constexpr int kDefaultResultLevel = 4;
constexpr int kPlainConnect = 0;
constexpr int kAnyValue = 1 << 30;  // Z, I, O ignore their number

constexpr const char* kIdentity = "Cirra built-in modem";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A number of a command stops growing here (its other digits are read and
// dropped), far above every value a command takes.
constexpr int kNumberCap = 100000;

// Reads a decimal number at pos; -1 when there is none.
int ReadNumber(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || !IsDigit(s[pos])) return -1;
  int n = 0;
  while (pos < s.size() && IsDigit(s[pos])) {
    if (n < kNumberCap) n = n * 10 + (s[pos] - '0');
    ++pos;
  }
  return n;
}

// A dial string without its leading blanks and its trailing blanks and
// semicolons (the "stay in command mode" modifier).
std::string_view TrimDial(std::string_view s) { return TrimEnd(TrimStart(s), " ;"); }

}  // namespace

void HayesModem::Reset() {
  echo_ = true;
  verbose_ = true;
  quiet_ = false;
  extended_ = kDefaultResultLevel;
  dtr_mode_ = DtrMode::kHangsUp;
  s_.fill(0);
  for (const auto& d : kRegisterDefaults) s_[d.reg] = d.value;
}

std::int64_t HayesModem::GuardMs() const { return Reg(kGuardTime) * kGuardTimeUnitMs; }

void HayesModem::FromComputer(std::string_view bytes, std::int64_t now_ms, HayesOutput& out) {
  const std::int64_t guard = GuardMs();
  for (char c : bytes) {
    current_ms_ = now_ms;
    // The LF of the dial command's line end is no data, even when the
    // connection came up before it arrived.
    const bool after_dial = after_dial_;
    after_dial_ = false;
    if (after_dial && c == static_cast<char>(Reg(kLineFeed))) continue;
    switch (mode_) {
      case Mode::kOnline: {
        if (Reg(kEscapeChar) <= kHighestEscapeChar && c == static_cast<char>(Reg(kEscapeChar))) {
          if (plus_count_ == 0 && now_ms - last_byte_ms_ >= guard) {
            plus_count_ = 1;
          } else if (plus_count_ > 0 && plus_count_ < kEscapeLength && now_ms - plus_ms_ < guard) {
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
        if (c == static_cast<char>(Reg(kLineFeed)) || c == 0) break;
        // A byte from the computer ends the dial; it starts the next command
        // line, so that a redial typed over a pending dial still works.
        HangUp(out);
        Say(HayesResult::kNoCarrier, out);
        CommandByte(c, out);
        break;
      case Mode::kCommand:
      case Mode::kOnlineCommand: CommandByte(c, out); break;
    }
    last_byte_ms_ = now_ms;
  }
}

void HayesModem::Poll(std::int64_t now_ms, HayesOutput& out) {
  if (mode_ == Mode::kOnline && plus_count_ == kEscapeLength && now_ms - plus_ms_ >= GuardMs() &&
      now_ms - last_byte_ms_ >= GuardMs()) {
    plus_count_ = 0;
    mode_ = Mode::kOnlineCommand;
    Say(HayesResult::kOk, out);
  }
  if (mode_ == Mode::kDialling && now_ms - dial_started_ms_ >= Reg(kCarrierWait) * kMsPerSecond) {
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
  Say(result, out);
}

void HayesModem::RemoteClosed(HayesOutput& out) {
  if (!Connection()) return;
  mode_ = Mode::kCommand;
  Say(HayesResult::kNoCarrier, out);
}

void HayesModem::SetDtr(bool high, HayesOutput& out) {
  if (high) return;
  switch (dtr_mode_) {
    case DtrMode::kToCommandMode:
      if (mode_ == Mode::kOnline) {
        mode_ = Mode::kOnlineCommand;
        Say(HayesResult::kOk, out);
      }
      return;
    case DtrMode::kHangsUp:
    case DtrMode::kHangsUpAndResets:
      if (mode_ != Mode::kCommand) {
        HangUp(out);
        Say(HayesResult::kNoCarrier, out);
      }
      if (dtr_mode_ == DtrMode::kHangsUpAndResets) Reset();
      return;
    case DtrMode::kIgnored: return;
  }
}

void HayesModem::HangUp(HayesOutput& out) {
  if (mode_ != Mode::kCommand) out.actions.push_back({HayesAction::Kind::kHangUp, {}});
  mode_ = Mode::kCommand;
  plus_count_ = 0;
}

void HayesModem::CommandByte(char c, HayesOutput& out) {
  if (echo_) out.to_computer.push_back(c);
  if (c == static_cast<char>(Reg(kLineEnd))) {
    std::string line;
    line.swap(line_);
    ExecuteLine(std::move(line), out);
    return;
  }
  if (c == static_cast<char>(Reg(kBackspace))) {
    if (!line_.empty()) line_.pop_back();
    return;
  }
  // A/ repeats the last command line at once.
  if (c == '/' && line_.size() == 1 && UpperChar(line_[0]) == 'A') {
    line_.clear();
    if (echo_) out.to_computer.push_back(static_cast<char>(Reg(kLineEnd)));
    ExecuteLine(last_line_, out);
    return;
  }
  if (static_cast<unsigned char>(c) < kFirstPrintable) return;  // LF and other controls
  if (line_.size() < kMaxCommandLine) line_.push_back(c);
}

void HayesModem::ExecuteLine(std::string line, HayesOutput& out) {
  // The command starts at the first "AT"; anything before it is noise.
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (UpperChar(line[i]) == 'A' && UpperChar(line[i + 1]) == 'T') {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return;
  last_line_ = line.substr(at);
  const Step end = Execute(std::string_view(last_line_).substr(2), out);
  if (end == Step::kDialled) {
    after_dial_ = true;
    return;
  }
  if (end == Step::kFail) Say(HayesResult::kError, out);
}

// The command set, one letter each. A number after a letter is read for it
// (none is 0) unless the command reads its own arguments.
const HayesModem::Command HayesModem::kCommands[] = {
    {'D', kOwnArguments, &HayesModem::Dial},          {'S', kOwnArguments, &HayesModem::RegisterCommand},
    {'&', kOwnArguments, &HayesModem::Ampersand},     {'Z', kAnyValue, &HayesModem::ResetCommand},
    {'E', kMaxSwitch, &HayesModem::SetEcho},          {'V', kMaxSwitch, &HayesModem::SetVerbose},
    {'Q', kMaxSwitch, &HayesModem::SetQuiet},         {'H', kMaxSwitch, &HayesModem::Hook},
    {'M', kMaxSpeakerSetting, &HayesModem::Accept},   {'L', kMaxSpeakerSetting, &HayesModem::Accept},
    {'X', kMaxResultLevel, &HayesModem::SetExtended}, {'I', kAnyValue, &HayesModem::Identify},
    {'O', kAnyValue, &HayesModem::BackOnLine},
};

HayesModem::Step HayesModem::Execute(std::string_view cmds, HayesOutput& out) {
  Cursor c{cmds, 0};
  while (c.pos < cmds.size()) {
    const char letter = UpperChar(cmds[c.pos++]);
    if (letter == ' ') continue;
    const Command* command = nullptr;
    for (const Command& k : kCommands)
      if (k.letter == letter) command = &k;
    int value = 0;
    if (command == nullptr || command->max_value != kOwnArguments) {
      const int n = ReadNumber(cmds, c.pos);
      value = n < 0 ? 0 : n;
    }
    if (command == nullptr || (command->max_value != kOwnArguments && value > command->max_value)) return Step::kFail;
    const Step step = (this->*command->run)(c, value, out);
    if (step != Step::kNext) return step;
  }
  Say(HayesResult::kOk, out);
  return Step::kEnd;
}

// D: the rest of the line is the dial string (T or P first is skipped).
HayesModem::Step HayesModem::Dial(Cursor& c, int, HayesOutput& out) {
  std::string_view dial = TrimDial(c.cmds.substr(c.pos));
  c.pos = c.cmds.size();
  if (!dial.empty() && (UpperChar(dial[0]) == 'T' || UpperChar(dial[0]) == 'P')) dial = TrimDial(dial.substr(1));
  if (dial.empty()) return Step::kFail;
  if (Connection()) HangUp(out);
  mode_ = Mode::kDialling;
  dial_started_ms_ = current_ms_;
  out.actions.push_back({HayesAction::Kind::kDial, std::string(dial)});
  return Step::kDialled;
}

// Sn=v sets a register, Sn? says its value in at least three digits.
HayesModem::Step HayesModem::RegisterCommand(Cursor& c, int, HayesOutput& out) {
  const int reg = ReadNumber(c.cmds, c.pos);
  if (reg < 0 || reg >= static_cast<int>(kRegisterCount) || c.pos >= c.cmds.size()) return Step::kFail;
  const auto r = static_cast<std::size_t>(reg);
  if (c.cmds[c.pos] == '?') {
    ++c.pos;
    std::string v = std::to_string(s_[r]);
    SayText(std::string(kRegisterAnswerDigits - std::min(kRegisterAnswerDigits, v.size()), '0') + v, out);
    return Step::kNext;
  }
  if (c.cmds[c.pos] != '=') return Step::kFail;
  ++c.pos;
  const int value = ReadNumber(c.cmds, c.pos);
  if (value < 0 || value > kMaxRegisterValue) return Step::kFail;
  s_[r] = value;
  return Step::kNext;
}

// &F restores the defaults, &Dn sets how DTR is followed; the other
// &-letters are accepted and change nothing.
HayesModem::Step HayesModem::Ampersand(Cursor& c, int, HayesOutput&) {
  if (c.pos >= c.cmds.size()) return Step::kFail;
  const char sub = UpperChar(c.cmds[c.pos++]);
  const int n = ReadNumber(c.cmds, c.pos);
  if (sub == 'F') {
    Reset();
  } else if (sub == 'D') {
    if (n > kMaxDtrMode) return Step::kFail;
    dtr_mode_ = n < 0 ? DtrMode::kIgnored : static_cast<DtrMode>(n);
  } else if (sub < 'A' || sub > 'Z') {
    return Step::kFail;
  }
  return Step::kNext;
}

// Z: the rest of the line is not read after a reset.
HayesModem::Step HayesModem::ResetCommand(Cursor&, int, HayesOutput& out) {
  HangUp(out);
  Reset();
  Say(HayesResult::kOk, out);
  return Step::kEnd;
}

HayesModem::Step HayesModem::SetEcho(Cursor&, int value, HayesOutput&) {
  echo_ = value == 1;
  return Step::kNext;
}

HayesModem::Step HayesModem::SetVerbose(Cursor&, int value, HayesOutput&) {
  verbose_ = value == 1;
  return Step::kNext;
}

HayesModem::Step HayesModem::SetQuiet(Cursor&, int value, HayesOutput&) {
  quiet_ = value == 1;
  return Step::kNext;
}

// H0 hangs up; H1 (off hook) is taken: the emulator has no telephone line
// to hold.
HayesModem::Step HayesModem::Hook(Cursor&, int value, HayesOutput& out) {
  if (value == 0) HangUp(out);
  return Step::kNext;
}

// M and L (speaker) are taken and change nothing.
HayesModem::Step HayesModem::Accept(Cursor&, int, HayesOutput&) { return Step::kNext; }

HayesModem::Step HayesModem::SetExtended(Cursor&, int value, HayesOutput&) {
  extended_ = value;
  return Step::kNext;
}

HayesModem::Step HayesModem::Identify(Cursor&, int, HayesOutput& out) {
  SayText(kIdentity, out);
  return Step::kNext;
}

// O: back on line after the escape; without a connection NO CARRIER.
HayesModem::Step HayesModem::BackOnLine(Cursor&, int, HayesOutput& out) {
  if (!Connection()) {
    Say(HayesResult::kNoCarrier, out);
    return Step::kEnd;
  }
  mode_ = Mode::kOnline;
  plus_count_ = 0;
  Say(HayesResult::kConnect, out);
  return Step::kEnd;
}

void HayesModem::Say(HayesResult result, HayesOutput& out) {
  if (quiet_) return;
  const bool with_speed = result == HayesResult::kConnect && extended_ > kPlainConnect && connect_speed_ > 0;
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
  dial = TrimDial(dial);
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
