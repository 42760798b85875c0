// wxsim's calls: one thread serves every caller at once with an event
// loop (epoll) over non-blocking sockets, each call a dialogue of its own
// (wxsim/weather_service.h) over the telnet codec. Reports come from the
// shared shelf; a lookup of the shelf's source (the live reports, which
// answer from their copies held) is made by a small pool of lookup
// threads, so no caller could wait on another's report.
//
// Every call is bounded: the dialogue's own limits (idle, whole call,
// reports, line length, see ServiceLimits), and here the caller's side
// of the socket: at most send_buffer bytes are held for a caller beyond
// what its socket takes (past that its input is not read, so a caller
// that does not read cannot make the service queue more), and a caller
// that takes nothing of what is waiting for send_timeout_ms is hung up.
// Past max_calls a caller hears "all lines busy, call again" and is hung
// up.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "wxsim/service_log.h"
#include "wxsim/weather_service.h"

namespace cirra::wxsim {

struct CallServerOptions {
  int max_calls = 1000;
  // End once this many calls have been taken and have ended (0: serve
  // until stopped).
  long calls = 0;
  std::int64_t send_timeout_ms = 60 * 1000;
  std::size_t send_buffer = 64 * 1024;
  // Keep each report as sent in DIR/CALL-REPORT.TXT (empty: not kept).
  std::string record;
  ServiceOptions service;
  int lookup_threads = 4;
};

// The text a caller past the limit hears before it is hung up.
inline constexpr std::string_view kAllLinesBusy = "all lines busy, call again\r\n";

class CallServer {
 public:
  // listen_fd: a listening TCP socket (made non-blocking here). The shelf
  // must outlive the server.
  CallServer(int listen_fd, const ReportShelf& shelf, CallServerOptions options, ServiceLog& log);
  ~CallServer();
  CallServer(const CallServer&) = delete;
  CallServer& operator=(const CallServer&) = delete;

  // Serves until options.calls calls have ended, or stop_fd (a signalfd,
  // or -1) becomes readable; the exit code.
  int Run(int stop_fd);

 private:
  struct Call;
  class Lookups;

  void Accept(std::int64_t now);
  void TurnAway(int fd, std::int64_t now);
  void Read(Call& c, std::int64_t now);
  void Serve(Call& c, std::int64_t now);
  bool Flush(Call& c, std::int64_t now);
  void End(Call& c, const std::string& why);
  void Watch(Call& c, bool read, bool write);
  void Schedule(std::uint64_t key, std::int64_t& slot, std::int64_t when);
  void TakeLookups(std::int64_t now);
  void Linger(int fd, bool done);
  Call* Find(std::uint64_t id);

  int listen_fd_;
  const ReportShelf& shelf_;
  CallServerOptions options_;
  ServiceLog& log_;
  int epoll_fd_ = -1;
  bool listening_ = true;
  long taken_ = 0;  // calls taken so far; the last call's number
  std::unordered_map<std::uint64_t, std::unique_ptr<Call>> calls_;
  std::unordered_map<int, std::int64_t> lingering_;  // turned-away sockets drained until closed, by fd
  std::set<std::pair<std::int64_t, std::uint64_t>> timers_;
  std::unique_ptr<Lookups> lookups_;
};

}  // namespace cirra::wxsim
