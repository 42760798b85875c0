// The RFC2217 line: a modem on a network serial server (ser2net, a
// terminal server) that speaks the Telnet COM Port Control Option. A
// telnet client asks for BINARY both ways and offers COM-PORT-OPTION; once
// the server agrees it sets the line from the FOSSIL parameters (speed,
// data bits, parity, stop bits, no flow control), asks to be told of the
// carrier (SET-MODEMSTATE-MASK) and drives DTR with SET-CONTROL; the
// carrier is the last NOTIFY-MODEMSTATE.
//
// Servers differ, so nothing waits for an acknowledgement: a command is
// sent and whatever the server answers (or nothing) is noted. A server that
// refuses the option, or leaves it unanswered past a short bound, is a
// plain telnet link whose carrier is the connection; so is every server
// with CARRIER ALWAYS (a port without modem lines, such as a pty behind
// ser2net), but for what the modem itself says (AssumedCarrier): a dial
// it answers with BUSY or NO CARRIER is no carrier. A port that sends our
// own negotiation back as it was sent is a raw TCP port (its modem
// echoes), no RFC 2217 server: a plain link at once. The connection lost
// is the line gone.
//
// The line comes up without blocking: the connection and the wait for the
// answer to COM-PORT-OPTION move on each time the line is looked at, and
// the line is kOpening meanwhile. What the program sends before the answer
// is decided is held, so that the line settings reach the server first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line/line_parameters.h"
#include "line/modem_answers.h"
#include "line/port_line.h"
#include "line/telnet_link.h"
#include "platform/clock.h"

namespace cirra {

class Rfc2217Line : public PortLine {
 public:
  // The bound on the connection at start-up (the name lookup and every
  // address tried) and on the server's answer to COM-PORT-OPTION.
  static constexpr int kConnectBoundMs = 10000;
  static constexpr int kAnswerBoundMs = 1000;

  // address is HOST:PORT, [IPv6]:PORT or NAME:PORT.
  Rfc2217Line(Clock& clock, std::string address, bool carrier_always);
  // Drops DTR when it is up (the hang-up of a line still connected), then
  // closes the connection.
  ~Rfc2217Line() override;
  Rfc2217Line(const Rfc2217Line&) = delete;
  Rfc2217Line& operator=(const Rfc2217Line&) = delete;

  // Starts the connection; false, and the reason, when the address is not
  // one. Whether the server could be reached is OpenState's to say.
  bool Open();
  // kOpening while connecting (within kConnectBoundMs) and while the
  // answer to COM-PORT-OPTION is awaited (within kAnswerBoundMs); kFailed,
  // with the reason naming the server, when it could not be reached or
  // closed the connection at once.
  LineOpen OpenState() override;
  std::string FailureReason() override { return reason_; }
  const std::string& reason() const { return reason_; }
  // What the server did and answered, a note a line, for the log; at most
  // 64 notes a connection.
  std::vector<std::string> TakeNotes() override;
  // Whether the carrier comes from the server's modem state.
  bool ModemLines() const { return modem_lines_; }

  LineRead Read(ReceiveBuffer& into, std::size_t max) override;
  std::size_t Write(std::string_view bytes) override;
  void PushOutput() override { Flush(); }
  bool OutputEmpty() override;
  void DiscardOutput() override;
  void DiscardInput() override;
  bool Carrier() override;
  void SetDtr(bool on) override;
  void SetLine(const LineParameters& parameters) override;
  void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) override;
  std::string LostReason() override { return phase_ == Phase::kGone ? lost_reason_ : std::string(); }
  // What arrives while the modem is in command mode: with the server's
  // carrier, while it is down; without, as AssumedCarrier tells it.
  void WatchModemAnswers(ModemAnswerObserver observer) override { answers_ = std::move(observer); }

 private:
  enum class Phase { kConnecting, kAnswer, kReady, kFailed, kGone };
  void Advance();
  void Decide();
  void Pump();
  void Receive();
  void Handle(const std::string& body);
  void Command(std::string_view body);
  void SendSettings();
  void SendLine();
  void SendDtr();
  void Flush();
  void FollowLink();
  void Arrived(std::size_t from);
  void Note(std::string note);

  Clock& clock_;
  std::string address_;
  bool carrier_always_;
  std::string reason_;
  TelnetLink link_;
  Phase phase_ = Phase::kConnecting;  // what is sent before Open is held too
  std::int64_t answer_deadline_ms_ = 0;
  bool decided_ = false;  // agreed, refused or left unanswered
  bool settings_sent_ = false;
  bool modem_lines_ = false;
  bool carrier_ = false;
  std::optional<bool> dtr_;
  std::optional<LineParameters> line_;
  std::string rx_;
  std::size_t rx_pos_ = 0;
  std::string held_;  // what the program sent before the answer was decided
  std::string lost_reason_;
  std::string said_;  // the server's last text, printable
  std::int64_t said_ms_ = 0;
  ModemAnswerObserver answers_;
  AssumedCarrier assumed_;      // the carrier without the server's DCD
  AssumedCarrier modem_words_;  // with it: only to see a CONNECT that DCD never follows
  bool connect_without_dcd_noted_ = false;
  std::int64_t last_pump_ms_ = -1;
  long notifications_ = 0;
  std::vector<std::string> notes_;
  std::size_t notes_made_ = 0;
};

}  // namespace cirra
