// One serial line behind a FOSSIL port: what each driver (a serial device,
// the built-in modem, a network serial server, the simulated modem of the
// tests) gives the one FOSSIL port adapter. The adapter owns everything
// FOSSIL about a port: the register decoding, the receive buffer and its
// fast path, the status word and the driver signature. A line only moves
// bytes and reports its modem lines; no call blocks.
#pragma once

#include <poll.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "line/line_parameters.h"
#include "line/receive_buffer.h"
#include "platform/fossil_driver.h"

namespace cirra {

enum class LineRead {
  kData,        // bytes were appended
  kNothingYet,  // nothing has arrived
  kGone,        // the line has hung up (EIO, end of file, POLLHUP, closed
                // connection): the adapter reports it as carrier loss
};

// How far a line has come up.
enum class LineOpen {
  kOpen,     // it serves
  kOpening,  // still coming up: a network server's connection and negotiation
  kFailed,   // it could not come up; FailureReason says why
};

class PortLine {
 public:
  // A line holding this much of what Write took sends it without waiting
  // for PushOutput.
  static constexpr std::size_t kSendBlock = 4096;

  virtual ~PortLine() = default;

  // Most lines serve once they are made; one that needs time to come up
  // moves on when it is looked at (this call among others) and says how
  // far it is. None of it blocks.
  virtual LineOpen OpenState() { return LineOpen::kOpen; }
  // Why the line could not come up, naming it; empty when it did.
  virtual std::string FailureReason() { return {}; }
  // Why the line has gone (it read kGone), naming it; empty before.
  virtual std::string LostReason() { return {}; }

  // Adds at most `max` received bytes to `into`, straight into its room
  // where the line can.
  virtual LineRead Read(ReceiveBuffer& into, std::size_t max) = 0;
  // Takes bytes to send and returns how many it took; taking fewer than
  // offered means its output is full for now. A line may hold what it took
  // until PushOutput or OutputEmpty, or until it holds a block of it
  // (kSendBlock), so that a run of single characters goes out in one piece.
  virtual std::size_t Write(std::string_view bytes) = 0;
  // Sends what Write took, as far as the line takes it without waiting.
  virtual void PushOutput() {}
  // Sends what it can, as PushOutput; then true once everything taken by
  // Write has left the line.
  virtual bool OutputEmpty() = 0;
  virtual void DiscardOutput() = 0;
  virtual void DiscardInput() = 0;

  // The modem lines.
  virtual bool Carrier() = 0;
  virtual void SetDtr(bool on) = 0;
  virtual void SetLine(const LineParameters& parameters) = 0;

  // What an idle wait may block on: descriptors to watch and, in
  // timeout_ms, the longest wait before the line wants another look (left
  // alone when it has no timer).
  virtual void AddWaitSources(std::vector<pollfd>& fds, int& timeout_ms) = 0;

  // What the line has to say for the log since it was last asked (a
  // network server's answers); most lines have nothing.
  virtual std::vector<std::string> TakeNotes() { return {}; }
  // Hands every byte the modem sends while it has no carrier (its command
  // mode: echo and result codes) to the observer as well; for the log.
  virtual void WatchModemAnswers(ModemAnswerObserver observer) { (void)observer; }
};

// For a line that holds what it has received in a string of its own:
// moves at most `max` bytes of it to `into`, oldest first.
inline LineRead HandOver(std::string& held, ReceiveBuffer& into, std::size_t max) {
  if (held.empty() || max == 0) return LineRead::kNothingYet;
  if (held.size() <= max) {
    into.Append(held);
    held.clear();
  } else {
    into.Append(std::string_view(held).substr(0, max));
    held.erase(0, max);
  }
  return LineRead::kData;
}

}  // namespace cirra
