// wxsim: the weather service simulator as a telnet server. It listens on
// one address and port and serves calls one after another: each call gets
// a fresh dialogue (sim/weather_service.h) over the telnet codec. Every
// line received, every departure from the dialogue and every fault is
// logged, one line each, to standard error or the --log file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "modem/telnet_codec.h"
#include "platform/write_all.h"
#include "sim/report_files.h"
#include "sim/weather_service.h"

namespace {

using cirra::TelnetCodec;
namespace sim = cirra::sim;

constexpr std::string_view kUsage =
    "usage: wxsim [options]\n"
    "  --address A           listen on this IPv4 address (127.0.0.1)\n"
    "  --port N              listen on this port (2323; 0 picks a free one)\n"
    "  --print-port          print the port listened on, as a line on stdout\n"
    "  --reports DIR         the report files, DIR/TYPE/CITY.TXT (the sample set)\n"
    "  --calls N             serve N calls, then end (0: until stopped)\n"
    "  --log FILE            append the log to FILE (standard error)\n"
    "  --record DIR          write each report as sent to DIR/CALL-REPORT.TXT\n"
    "  --reply-delay MS      pause before each answer (0)\n"
    "  --cps N               send N characters per second (0: at once)\n"
    "faults:\n"
    "  --drop-after-line K   hang up as soon as line K has arrived\n"
    "  --silent-after-line K send nothing more from line K on\n"
    "  --drop-in-report N    hang up halfway through report N\n"
    "  --early-prompt        begin every report with a \"?\"\n"
    "  --long-report N       serve every report with a body of N characters\n";

struct Options {
  std::string address = "127.0.0.1";
  int port = 2323;
  bool print_port = false;
  std::string reports;
  long calls = 0;
  std::string log;
  std::string record;
  sim::ServiceOptions service;
};

// A null problem means help was asked for: the text goes to stdout and the exit status is 0.
// Otherwise the problem and the text go to stderr and the status is 2. Callers rely on it not
// returning.
[[noreturn]] void Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "wxsim: %s\n", problem);
  std::fputs(std::string(kUsage).c_str(), problem != nullptr ? stderr : stdout);
  std::exit(problem != nullptr ? 2 : 0);
}

// Accepts a whole decimal number of zero or more. "12x" leaves end at the x and "" leaves end at
// text, so both are refused, as is "-1"; a refused value ends the program with status 2.
long Number(const char* text, const char* option) {
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an older error must
  // be wiped first.
  errno = 0;
  long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < 0) {
    std::fprintf(stderr, "wxsim: %s needs a number, not \"%s\"\n", option, text);
    std::exit(2);
  }
  return n;
}

// The installed set wins over the one in the source tree. With neither present the installed path
// is still returned, so the log names it beside the count of reports loaded.
std::string DefaultReports() {
  for (const char* dir : {CIRRA_WXSIM_INSTALLED_REPORTS, CIRRA_WXSIM_SOURCE_REPORTS})
    if (std::filesystem::is_directory(dir)) return dir;
  return CIRRA_WXSIM_INSTALLED_REPORTS;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  o.reports = DefaultReports();
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the option's value and moves i past it, so the loop does not read
    // the value as another option.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage((a + " needs a value").c_str());
      return argv[++i];
    };
    auto& f = o.service.faults;
    if (a == "--help" || a == "-h") Usage(nullptr);
    else if (a == "--address") o.address = value();
    else if (a == "--port") o.port = static_cast<int>(Number(value(), "--port"));
    else if (a == "--print-port") o.print_port = true;
    else if (a == "--reports") o.reports = value();
    else if (a == "--calls") o.calls = Number(value(), "--calls");
    else if (a == "--log") o.log = value();
    else if (a == "--record") o.record = value();
    else if (a == "--reply-delay") o.service.reply_delay_ms = static_cast<int>(Number(value(), "--reply-delay"));
    else if (a == "--cps") o.service.chars_per_second = static_cast<int>(Number(value(), "--cps"));
    else if (a == "--drop-after-line") f.drop_after_line = static_cast<int>(Number(value(), "--drop-after-line"));
    else if (a == "--silent-after-line") f.silent_after_line = static_cast<int>(Number(value(), "--silent-after-line"));
    else if (a == "--drop-in-report") f.drop_in_report = static_cast<int>(Number(value(), "--drop-in-report"));
    else if (a == "--early-prompt") f.early_prompt = true;
    else if (a == "--long-report") f.long_report = static_cast<std::size_t>(Number(value(), "--long-report"));
    else Usage(("unknown option " + a).c_str());
  }
  if (o.port > 65535) Usage("--port must be at most 65535");
  return o;
}

// Owns the log file when one is named. An empty name leaves f_ null, which sends the lines to
// stderr and keeps the destructor from closing anything.
class Log {
 public:
  explicit Log(const std::string& file) {
    if (!file.empty()) {
      f_ = std::fopen(file.c_str(), "a");
      if (f_ == nullptr) {
        std::fprintf(stderr, "wxsim: cannot open the log %s: %s\n", file.c_str(), std::strerror(errno));
        std::exit(1);
      }
    }
  }
  ~Log() {
    if (f_ != nullptr) std::fclose(f_);
  }
  void Line(int call, std::string_view text) {
    std::FILE* out = f_ != nullptr ? f_ : stderr;
    // The view need not end in a NUL, so its length is passed as the precision. The flush after it
    // makes the line visible while the call is still running.
    std::fprintf(out, "wxsim[%d] %.*s\n", call, static_cast<int>(text.size()), text.data());
    std::fflush(out);
  }

 private:
  std::FILE* f_ = nullptr;
};

// Counts from the steady clock's own starting point, so the values serve for differences, and
// setting the wall clock does not disturb the dialogue's timing.
std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}


// Runs one call until the service ends it, the caller leaves or the socket fails. A pass lets the
// service speak, sends that through the codec, then waits briefly for input. The descriptor still
// belongs to main, which closes it.
void ServeCall(int fd, int call, const sim::ReportShelf& shelf, const Options& o, Log& log) {
  sim::WeatherService service(shelf, o.service, [&](std::string_view line) { log.Line(call, line); });
  TelnetCodec telnet(TelnetCodec::Side::kServer);
  telnet.Start();
  service.OnConnect(NowMs());
  bool caller_there = true;
  bool service_there = true;
  std::string out;
  std::string data;
  char buf[65536];
  while (caller_there && service_there) {
    out.clear();
    service_there = service.Pump(NowMs(), out);
    // The text of the last Pump is encoded and written before service_there is tested, so what the
    // service says on ending the call still goes out.
    telnet.Send(out);
    if (telnet.HasNetOutput() && cirra::WriteAll(fd, telnet.TakeNetOutput()) != 0) break;
    if (!service_there) break;
    pollfd p{fd, POLLIN, 0};
    // The 5 ms limit brings the loop back to Pump even when the caller types nothing. With an
    // unlimited wait, output that depends on the clock would stall until the next input.
    int ready = ::poll(&p, 1, 5);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the caller closed the connection; an error other than an interruption is treated
    // the same way and logged as a hang-up.
    if (n <= 0) {
      caller_there = false;
      break;
    }
    data.clear();
    telnet.Receive(std::string_view(buf, static_cast<std::size_t>(n)), data);
    if (!data.empty()) service.OnData(data, NowMs());
  }
  if (!caller_there) log.Line(call, "* the caller hung up");
  if (!o.record.empty()) {
    // Reached however the loop ended, so the reports of a call that broke off are written too.
    // Report 2 of call 3 becomes 0003-0002.TXT.
    std::filesystem::create_directories(o.record);
    int i = 0;
    for (const std::string& r : service.reports_sent()) {
      char name[64];
      std::snprintf(name, sizeof name, "%04d-%04d.TXT", call, ++i);
      std::ofstream(std::filesystem::path(o.record) / name, std::ios::binary) << r;
    }
  }
}

}  // namespace

// The log is opened before the reports are loaded, so that their problems can be written to it;
// call number 0 marks lines that belong to no call. SIGPIPE is ignored so that writing to a caller
// who has left gives ServeCall an error instead of ending the process.
int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  Log log(o.log);

  sim::ReportShelf shelf;
  std::vector<std::string> problems;
  sim::LoadReportShelf(o.reports, shelf, problems);
  for (const std::string& p : problems) log.Line(0, "! report left out: " + p);
  log.Line(0, "* " + std::to_string(shelf.size()) + " reports from " + o.reports);

  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(o.port));
  // inet_pton takes numeric addresses, not host names: "localhost" ends here with the usage text.
  if (::inet_pton(AF_INET, o.address.c_str(), &addr.sin_addr) != 1) Usage("--address needs an IPv4 address");
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 4) != 0) {
    std::fprintf(stderr, "wxsim: cannot listen on %s:%d: %s\n", o.address.c_str(), o.port, std::strerror(errno));
    return 1;
  }
  // With --port 0 the system chose the port at bind, so the real one is read back for the log and
  // --print-port.
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  log.Line(0, "* listening on " + o.address + ":" + std::to_string(port));
  // Printed after listen has succeeded, so a script that reads this line can connect at once; the
  // flush matters when stdout is a pipe.
  if (o.print_port) {
    std::printf("%d\n", port);
    std::fflush(stdout);
  }

  for (long call = 1; o.calls == 0 || call <= o.calls; ++call) {
    int fd = ::accept(s, nullptr, nullptr);
    if (fd < 0) {
      // An interrupted accept brought no call. The decrement cancels the loop's ++call, so the
      // interruption uses up neither a call number nor one of the --calls.
      if (errno == EINTR) {
        --call;
        continue;
      }
      std::fprintf(stderr, "wxsim: accept: %s\n", std::strerror(errno));
      return 1;
    }
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ServeCall(fd, static_cast<int>(call), shelf, o, log);
    ::close(fd);
    log.Line(static_cast<int>(call), "* call ended");
  }
  ::close(s);
  return 0;
}
