// The Hayes command interpreter of the built-in modem emulator, free of
// I/O. Bytes from the computer go in (with the time they arrive); what the
// modem says back, what goes out on the line and what the driver has to do
// (dial, hang up) come out. The driver owns the connection and reports its
// outcome (answered, busy, no carrier, remote gone).
//
// Modes: command (AT lines), dialling (waiting for the connection), on line
// (data passes through), on-line command (after the +++ escape; ATO goes
// back on line). Command set: A/ (repeat), AT with Z, &F, E, V, Q, H, M, L,
// X, O, I, Sn=v, Sn?, D (T, P and the usual dial modifiers skipped) and
// &-commands (&D0-&D3 honoured, others accepted). Results are V1 words or
// V0 numbers. Not handled: auto-answer (S0 is kept but nothing rings).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cirra {

enum class HayesResult {
  kOk = 0,
  kConnect = 1,
  kRing = 2,
  kNoCarrier = 3,
  kError = 4,
  kNoDialtone = 6,
  kBusy = 7,
  kNoAnswer = 8,
};

struct HayesAction {
  enum class Kind { kDial, kHangUp };
  Kind kind;
  // For kDial: the dial string with the dial modifiers removed.
  std::string target;
  friend bool operator==(const HayesAction&, const HayesAction&) = default;
};

// What one call of the interpreter produced.
struct HayesOutput {
  std::string to_computer;
  std::string to_line;
  std::vector<HayesAction> actions;
};

class HayesModem {
 public:
  enum class Mode { kCommand, kDialling, kOnline, kOnlineCommand };
  // How the modem follows a DTR drop: &D0 to &D3.
  enum class DtrMode : std::uint8_t {
    kIgnored = 0,
    kToCommandMode = 1,     // on line: to on-line command mode, "OK"
    kHangsUp = 2,           // a call is hung up, "NO CARRIER" (the default)
    kHangsUpAndResets = 3,  // the same, then the settings of a reset
  };

  HayesModem() { Reset(); }

  // Bytes from the computer at now_ms.
  void FromComputer(std::string_view bytes, std::int64_t now_ms, HayesOutput& out);
  // Time has moved on: completes a +++ escape after its guard time and ends
  // a dial that has waited S7 seconds.
  void Poll(std::int64_t now_ms, HayesOutput& out);

  // The connection the dial asked for is up at the given speed.
  void Connected(long speed, std::int64_t now_ms, HayesOutput& out);
  // The dial failed: kBusy, kNoCarrier, kNoAnswer or kNoDialtone.
  void DialFailed(HayesResult result, HayesOutput& out);
  // The far end closed the connection.
  void RemoteClosed(HayesOutput& out);
  // The DTR line has changed; with &D2 (the default) a drop hangs up.
  void SetDtr(bool high, HayesOutput& out);

  Mode mode() const { return mode_; }
  bool OnLine() const { return mode_ == Mode::kOnline; }
  bool Connection() const { return mode_ == Mode::kOnline || mode_ == Mode::kOnlineCommand; }

  // The S-registers the modem acts on.
  enum SRegister : std::size_t {
    kEscapeChar = 2,        // the +++ character; above 127 no escape
    kLineEnd = 3,           // ends a command line (CR)
    kLineFeed = 4,          // line feed
    kBackspace = 5,         // deletes the last character of a command line
    kDialToneWait = 6,      // seconds
    kCarrierWait = 7,       // seconds a dial may wait for the connection
    kCommaPause = 8,        // seconds
    kCarrierDetect = 9,     // tenths of a second
    kCarrierLossWait = 10,  // tenths of a second
    kToneDuration = 11,     // milliseconds
    kGuardTime = 12,        // 50ths of a second around the +++ escape
  };
  static constexpr std::size_t kRegisterCount = 256;

 private:
  // How a command leaves the rest of its line.
  enum class Step { kNext, kEnd, kDialled, kFail };
  // The command line after AT, and where its reading stands.
  struct Cursor {
    std::string_view cmds;
    std::size_t pos = 0;
  };
  // A command of the table in hayes.cpp: its letter, the largest number it
  // takes (kOwnArguments: it reads its own), and what it does.
  struct Command {
    char letter;
    int max_value;
    Step (HayesModem::*run)(Cursor& c, int value, HayesOutput& out);
  };
  static constexpr int kOwnArguments = -1;
  static const Command kCommands[];

  void Reset();
  void CommandByte(char c, HayesOutput& out);
  void ExecuteLine(std::string line, HayesOutput& out);
  // Runs the commands after AT; kFail on an unknown command or bad value.
  Step Execute(std::string_view cmds, HayesOutput& out);
  Step Dial(Cursor& c, int value, HayesOutput& out);
  Step RegisterCommand(Cursor& c, int value, HayesOutput& out);
  Step Ampersand(Cursor& c, int value, HayesOutput& out);
  Step ResetCommand(Cursor& c, int value, HayesOutput& out);
  Step SetEcho(Cursor& c, int value, HayesOutput& out);
  Step SetVerbose(Cursor& c, int value, HayesOutput& out);
  Step SetQuiet(Cursor& c, int value, HayesOutput& out);
  Step Hook(Cursor& c, int value, HayesOutput& out);
  Step Accept(Cursor& c, int value, HayesOutput& out);
  Step SetExtended(Cursor& c, int value, HayesOutput& out);
  Step Identify(Cursor& c, int value, HayesOutput& out);
  Step BackOnLine(Cursor& c, int value, HayesOutput& out);
  int Reg(SRegister r) const { return s_[r]; }
  // The guard time of the +++ escape in milliseconds.
  std::int64_t GuardMs() const;
  void Say(HayesResult result, HayesOutput& out);
  void SayText(std::string_view text, HayesOutput& out);
  void HangUp(HayesOutput& out);

  Mode mode_ = Mode::kCommand;
  bool echo_ = true;
  bool verbose_ = true;
  bool quiet_ = false;
  int extended_ = 4;                      // X level (set by Reset)
  DtrMode dtr_mode_ = DtrMode::kHangsUp;  // set by Reset
  std::array<int, kRegisterCount> s_{};
  std::string line_;
  std::string last_line_;
  bool after_dial_ = false;  // the last byte ended a dial command
  std::int64_t dial_started_ms_ = 0;
  std::int64_t current_ms_ = 0;
  long connect_speed_ = 0;

  // The +++ escape: when the last byte came from the computer, and how many
  // escape characters stand in a row after a guard time of silence.
  std::int64_t last_byte_ms_ = -1000000;
  int plus_count_ = 0;
  std::int64_t plus_ms_ = 0;
};

// Where a dial string leads: a phone number (its digits) or a network
// address. Forms: HOST:PORT, HOST (port 23), [IPv6]:PORT, [IPv6].
struct DialTarget {
  bool is_number = false;
  std::string digits;  // the digits of a number
  std::string host;
  std::uint16_t port = 23;
  bool valid = false;
};
DialTarget ParseDialTarget(std::string_view dial);
// The digits of a text (other characters ignored): how numbers compare.
std::string DialDigits(std::string_view text);

}  // namespace cirra
