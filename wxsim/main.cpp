// wxsim: the weather service simulator as a telnet server. It listens on
// one address and port and serves many calls at once (wxsim/call_server.h):
// each call gets a fresh dialogue (wxsim/weather_service.h) over the telnet
// codec, within the bounds of a call. Every line received, every departure
// from the dialogue and every fault is logged, one line each, to standard
// error or the --log file (wxsim/service_log.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "sources/atomic_file.h"
#include "sources/http_client.h"
#include "sources/live_reports.h"
#include "sources/map_check.h"
#include "sources/place_finder.h"
#include "sources/report_map.h"
#include "wxsim/call_server.h"
#include "wxsim/report_files.h"
#include "wxsim/service_log.h"
#include "wxsim/weather_service.h"

namespace {

namespace sources = cirra::sources;
namespace wxsim = cirra::wxsim;
using Log = wxsim::ServiceLog;

constexpr std::string_view kUsage =
    "usage: wxsim [options]\n"
    "  --address A           listen on this IPv4 address (127.0.0.1)\n"
    "  --port N              listen on this port (2323; 0 picks a free one)\n"
    "  --print-port          print the port listened on, as a line on stdout\n"
    "  --reports DIR         the report files, DIR/TYPE/CITY.TXT (the sample set;\n"
    "                        with --map none unless given)\n"
    "  --calls N             take N calls, end when they have ended (0: until stopped)\n"
    "  --log FILE            append the log to FILE (standard error)\n"
    "  --record DIR          write each report as sent to DIR/CALL-REPORT.TXT\n"
    "  --reply-delay MS      pause before each answer (0)\n"
    "  --cps N               send N characters per second (0: at once)\n"
    "bounds:\n"
    "  --max-calls N         calls at once; past them \"all lines busy\" (1000)\n"
    "  --idle-minutes N      no answer at a prompt this long ends the call (5)\n"
    "  --call-minutes N      the longest a call may last (120)\n"
    "  --max-reports N       reports a call may have (1000)\n"
    "  --send-timeout S      a caller that reads nothing of its answers this long is hung up (60)\n"
    "faults:\n"
    "  --drop-after-line K   hang up as soon as line K has arrived\n"
    "  --silent-after-line K send nothing more from line K on\n"
    "  --drop-in-report N    hang up halfway through report N\n"
    "  --early-prompt        begin every report with a \"?\"\n"
    "  --long-report N       serve every report with a body of N characters\n"
    "live reports (see wxsim(1) for the map's lines):\n"
    "  --map FILE            serve the reports of this map (--nws FILE is the same)\n"
    "  --user-agent TEXT     the User-Agent sent to the APIs (name your BBS and a contact)\n"
    "  --refresh MINUTES     refresh every report this often (15)\n"
    "  --cache DIR           keep the last good copies here ($XDG_CACHE_HOME/wxsim)\n"
    "  --fetch-to DIR        fetch every mapped report once into DIR/TYPE/CITY.TXT, then end\n"
    "  --check-map FILE      try every line of a map once and say what it found, then end\n"
    "  --where PLACE         find a place and print ready map lines for it, then end\n"
    "  --nws-url URL         the NWS API (https://api.weather.gov)\n"
    "  --aviation-url URL    the aviationweather.gov Data API (https://aviationweather.gov)\n"
    "  --open-meteo-url URL  the Open-Meteo forecast API (https://api.open-meteo.com)\n"
    "  --geocoding-url URL   the Open-Meteo geocoding API (https://geocoding-api.open-meteo.com)\n"
    "  --eccc-url URL        Environment Canada's Datamart (https://dd.weather.gc.ca)\n"
    "  --version             print the version and end\n";

// The User-Agent when none is given: the program and what it does; the
// NWS asks for a contact as well, which only the sysop can give.
constexpr std::string_view kDefaultUserAgent = "wxsim/" CIRRA_VERSION " (Cirra weather bulletins for a BBS)";

struct Options {
  std::string address = "127.0.0.1";
  int port = 2323;
  bool print_port = false;
  std::string reports;
  bool reports_given = false;
  long calls = 0;
  std::string log;
  std::string record;
  wxsim::ServiceOptions service;
  std::string map_file;
  sources::SourceUrls urls;
  std::string user_agent;
  std::string check_map;
  std::string where;
  long refresh_minutes = 15;
  std::string cache;
  std::string fetch_to;
  wxsim::CallServerOptions server;
};

[[noreturn]] void Usage(const char* problem) {
  if (problem != nullptr) std::fprintf(stderr, "wxsim: %s\n", problem);
  std::fputs(std::string(kUsage).c_str(), problem != nullptr ? stderr : stdout);
  std::exit(problem != nullptr ? 2 : 0);
}

long Number(const char* text, const char* option) {
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || n < 0) {
    std::fprintf(stderr, "wxsim: %s needs a number, not \"%s\"\n", option, text);
    std::exit(2);
  }
  return n;
}

// The report set installed beside the program (bin/../share/cirra/reports,
// whatever the prefix), or the source tree's when it runs from the build
// tree; empty when neither is there.
std::string DefaultReports() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path installed = exe.parent_path().parent_path() / "share" / "cirra" / "reports";
    if (fs::is_directory(installed, ec)) return installed.string();
    if (fs::equivalent(exe.parent_path(), CIRRA_WXSIM_BUILD_DIR, ec) &&
        fs::is_directory(CIRRA_WXSIM_SOURCE_REPORTS, ec))
      return CIRRA_WXSIM_SOURCE_REPORTS;
  }
  return {};
}

// $XDG_CACHE_HOME/wxsim, else ~/.cache/wxsim; empty when neither is set.
std::string DefaultCache() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/wxsim";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/wxsim";
  return {};
}

long Minutes(const char* text, const char* option) {
  long m = Number(text, option);
  if (m < 1 || m > 24 * 60) Usage((std::string(option) + " must be 1 to 1440 minutes").c_str());
  return m * 60 * 1000;
}

// An option of the dialogue, its limits or its faults; false when a is
// none of them. value() takes the option's value.
template <typename Value>
bool ServiceOption(const std::string& a, Value& value, Options& o) {
  wxsim::ServiceLimits& limits = o.service.limits;
  auto& f = o.service.faults;
  if (a == "--reports") o.reports = value(), o.reports_given = true;
  else if (a == "--reply-delay") o.service.reply_delay_ms = static_cast<int>(Number(value(), "--reply-delay"));
  else if (a == "--cps") o.service.chars_per_second = static_cast<int>(Number(value(), "--cps"));
  else if (a == "--max-calls") o.server.max_calls = static_cast<int>(Number(value(), "--max-calls"));
  else if (a == "--idle-minutes") limits.idle_ms = Minutes(value(), "--idle-minutes");
  else if (a == "--call-minutes") limits.call_ms = Minutes(value(), "--call-minutes");
  else if (a == "--max-reports") limits.max_reports = static_cast<int>(Number(value(), "--max-reports"));
  else if (a == "--send-timeout") o.server.send_timeout_ms = Number(value(), "--send-timeout") * 1000;
  else if (a == "--drop-after-line") f.drop_after_line = static_cast<int>(Number(value(), "--drop-after-line"));
  else if (a == "--silent-after-line") f.silent_after_line = static_cast<int>(Number(value(), "--silent-after-line"));
  else if (a == "--drop-in-report") f.drop_in_report = static_cast<int>(Number(value(), "--drop-in-report"));
  else if (a == "--early-prompt") f.early_prompt = true;
  else if (a == "--long-report") f.long_report = static_cast<std::size_t>(Number(value(), "--long-report"));
  else return false;
  return true;
}

// An option of the live reports: the map, the APIs and the cache; false
// when a is none of them.
template <typename Value>
bool LiveOption(const std::string& a, Value& value, Options& o) {
  if (a == "--nws" || a == "--map") o.map_file = value();
  else if (a == "--nws-url") o.urls.nws = value();
  else if (a == "--aviation-url") o.urls.aviation = value();
  else if (a == "--open-meteo-url") o.urls.open_meteo = value();
  else if (a == "--geocoding-url") o.urls.geocoding = value();
  else if (a == "--eccc-url") o.urls.eccc = value();
  else if (a == "--check-map") o.check_map = value();
  else if (a == "--where") o.where = value();
  else if (a == "--user-agent") o.user_agent = value();
  else if (a == "--refresh") o.refresh_minutes = Number(value(), "--refresh");
  else if (a == "--cache") o.cache = value();
  else if (a == "--fetch-to") o.fetch_to = value();
  else return false;
  return true;
}

// The options checked together and in their ranges, and the defaults of
// those not given.
void SettleOptions(Options& o) {
  const wxsim::ServiceLimits& limits = o.service.limits;
  if (o.refresh_minutes < 1 || o.refresh_minutes > 7 * 24 * 60) Usage("--refresh must be 1 to 10080 minutes");
  if (!o.fetch_to.empty() && o.map_file.empty()) Usage("--fetch-to needs --map FILE");
  for (const std::string* u : {&o.urls.nws, &o.urls.aviation, &o.urls.open_meteo, &o.urls.geocoding, &o.urls.eccc})
    if (sources::UrlOrigin(*u).empty()) Usage(("\"" + *u + "\" is not an http or https URL").c_str());
  // With a map the sample reports are never served as if they were real:
  // a request the map does not name gets "no data", unless report files
  // were asked for.
  if (!o.map_file.empty() && !o.reports_given) o.reports.clear();
  if (o.cache.empty()) o.cache = DefaultCache();
  if (o.user_agent.empty()) o.user_agent = std::string(kDefaultUserAgent);
  if (o.port > 65535) Usage("--port must be at most 65535");
  if (o.server.max_calls < 1 || o.server.max_calls > 100000) Usage("--max-calls must be 1 to 100000");
  if (limits.max_reports < 1 || limits.max_reports > 10000) Usage("--max-reports must be 1 to 10000");
  if (o.server.send_timeout_ms < 1000 || o.server.send_timeout_ms > 3600 * 1000)
    Usage("--send-timeout must be 1 to 3600 seconds");
  o.server.calls = o.calls;
  o.server.record = o.record;
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  o.reports = DefaultReports();
  wxsim::ServiceLimits& limits = o.service.limits;
  limits.idle_ms = 5 * 60 * 1000;
  limits.call_ms = 120 * 60 * 1000;
  limits.max_reports = 1000;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage((a + " needs a value").c_str());
      return argv[++i];
    };
    if (a == "--help" || a == "-h") Usage(nullptr);
    else if (a == "--address") o.address = value();
    else if (a == "--port") o.port = static_cast<int>(Number(value(), "--port"));
    else if (a == "--print-port") o.print_port = true;
    else if (a == "--calls") o.calls = Number(value(), "--calls");
    else if (a == "--log") o.log = value();
    else if (a == "--record") o.record = value();
    else if (a == "--version") {
      std::printf("wxsim %s\n", CIRRA_VERSION);
      std::exit(0);
    } else if (!ServiceOption(a, value, o) && !LiveOption(a, value, o)) Usage(("unknown option " + a).c_str());
  }
  SettleOptions(o);
  return o;
}

// The map of live reports --map names, if any; false when it has faults
// (each told on standard error).
bool LoadMap(const Options& o, std::vector<sources::MapLine>& map) {
  if (o.map_file.empty()) return true;
  std::vector<std::string> bad;
  map = sources::LoadReportMap(o.map_file, bad);
  for (const std::string& p : bad)
    std::fprintf(stderr, "wxsim: %s: %s\n", o.map_file.c_str(), wxsim::LogText(p).c_str());
  return bad.empty();
}

sources::LiveOptions LiveOptions(const Options& o) {
  sources::LiveOptions live_options;
  live_options.urls = o.urls;
  live_options.web.user_agent = o.user_agent;
  live_options.refresh = std::chrono::minutes(o.refresh_minutes);
  live_options.cache_dir = o.cache;
  return live_options;
}

// --fetch-to: every mapped product fetched once into DIR/TYPE/CITY.TXT; the
// exit code.
sources::PlaceOptions PlaceOptions(const Options& o) {
  sources::PlaceOptions p;
  p.urls = o.urls;
  p.user_agent = o.user_agent;
  return p;
}

sources::CheckOptions CheckOptions(const Options& o) {
  sources::CheckOptions c;
  c.urls = o.urls;
  c.user_agent = o.user_agent;
  return c;
}

int FetchToDirectory(sources::LiveReports& live, const std::vector<sources::MapLine>& map, const Options& o) {
  std::vector<std::string> failures = live.FetchAll();
  for (std::size_t i = 0; i < map.size(); ++i) {
    std::string report = live.Report(i);
    if (report.empty()) continue;
    std::string error;
    std::filesystem::path file = std::filesystem::path(o.fetch_to) / map[i].type / (map[i].city + ".TXT");
    if (!sources::WriteFileAtomically(file, report + "\r\n", error))
      failures.push_back(map[i].Describe() + ": " + error);
  }
  for (const std::string& f : failures) std::fprintf(stderr, "wxsim: %s\n", wxsim::LogText(f).c_str());
  return failures.empty() ? 0 : 1;
}

// The report files of --reports, the faulty ones logged and left out; false
// when there is nothing at all to serve.
bool LoadReports(const Options& o, bool live, Log& log, wxsim::ReportShelf& shelf) {
  std::vector<std::string> problems;
  if (!o.reports.empty()) wxsim::LoadReportShelf(o.reports, shelf, problems);
  for (const std::string& p : problems) log.Line(0, "! report left out: " + p);
  if (o.reports.empty() && live)
    log.Line(0, "* no report files: only the map's reports are served, every other request gets \"no data\"");
  else
    log.Line(0, "* " + std::to_string(shelf.size()) + " reports from " + (o.reports.empty() ? "nowhere" : o.reports));
  if (shelf.size() > 0 || live) return true;
  std::fprintf(stderr, "wxsim: no reports to serve: %s, and no --map\n",
               o.reports.empty() ? "no report directory installed beside wxsim (share/cirra/reports)"
                                 : ("no report files in " + o.reports).c_str());
  return false;
}

// The live reports: their last copies loaded, the refresh started and its
// first round waited for, and the shelf asking them first.
void ServeLiveReports(const Options& o, std::size_t lines, Log& log, sources::LiveReports& live,
                      wxsim::ReportShelf& shelf) {
  log.Line(0, "* " + std::to_string(lines) + " live reports from " + o.map_file +
                  (o.cache.empty() ? ", no cache" : ", cache " + o.cache) + ", User-Agent \"" + o.user_agent + "\"");
  if (o.user_agent == kDefaultUserAgent)
    log.Line(0, "* the NWS asks for a User-Agent with a contact: name your BBS and an address with --user-agent");
  live.LoadCopies();
  live.Start();
  // The first round, so that the first callers find the reports in; a
  // call never waits on the network itself.
  if (!live.WaitFirstRound(std::chrono::seconds(20)))
    log.Line(0, "* listening before every report is in: the rest follow in the background");
  shelf.SetSource(
      [&live](std::string_view type, std::string_view city, std::string& origin) -> std::optional<std::string> {
        std::optional<sources::LiveReport> r = live.Lookup(type, city, &origin);
        if (!r) return std::nullopt;
        return r->text;
      });
}

// The listening socket on --address and --port (the port told when asked
// for); -1 when it cannot listen.
int Listen(const Options& o, Log& log) {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(o.port));
  if (::inet_pton(AF_INET, o.address.c_str(), &addr.sin_addr) != 1) Usage("--address needs an IPv4 address");
  // A burst of callers waits in the backlog (the kernel's somaxconn caps it).
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 4096) != 0) {
    std::fprintf(stderr, "wxsim: cannot listen on %s:%d: %s\n", o.address.c_str(), o.port, std::strerror(errno));
    return -1;
  }
  socklen_t len = sizeof addr;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  log.Line(0, "* listening on " + o.address + ":" + std::to_string(port));
  if (o.print_port) {
    std::printf("%d\n", port);
    std::fflush(stdout);
  }
  return s;
}

// Room for every call's socket: the descriptor limit raised as far as it
// goes, and --max-calls lowered (and said) where it still falls short.
void FitCallsToDescriptors(wxsim::CallServerOptions& server, Log& log) {
  constexpr int kSpare = 64;  // the log, the cache, the refresh's requests
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return;
  if (r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
    ::getrlimit(RLIMIT_NOFILE, &r);
  }
  const auto room = static_cast<long long>(r.rlim_cur) - kSpare;
  if (r.rlim_cur != RLIM_INFINITY && room < server.max_calls) {
    server.max_calls = static_cast<int>(std::max(1LL, room));
    log.Line(0, "! only " + std::to_string(r.rlim_cur) + " descriptors: at most " + std::to_string(server.max_calls) +
                    " calls at once");
  }
}

// SIGTERM, SIGINT and SIGHUP as a descriptor the call loop watches, blocked
// in every thread (so taken before any thread starts).
int StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, signo);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  // The map tools print and end; Ctrl-C stops them as any program.
  if (!o.where.empty() || !o.check_map.empty()) {
    sources::HttpGlobalInit();
    if (!o.where.empty()) return sources::PrintPlaceLines(o.where, PlaceOptions(o), stdout);
    return sources::CheckMapFile(o.check_map, CheckOptions(o), stdout);
  }
  const int stop_fd = StopSignals();
  std::unique_ptr<Log> log_file;
  try {
    log_file = std::make_unique<Log>(o.log);
  } catch (const std::runtime_error& e) {
    std::fprintf(stderr, "wxsim: %s\n", e.what());
    return 1;
  }
  Log& log = *log_file;

  sources::HttpGlobalInit();
  std::vector<sources::MapLine> map;
  if (!LoadMap(o, map)) return 1;
  sources::LiveReports live(map, LiveOptions(o), [&](const std::string& line) { log.Line(0, line); });
  if (!o.fetch_to.empty()) return FetchToDirectory(live, map, o);

  wxsim::ReportShelf shelf;
  if (!LoadReports(o, !map.empty(), log, shelf)) return 1;
  if (!map.empty()) ServeLiveReports(o, map.size(), log, live, shelf);

  const int s = Listen(o, log);
  if (s < 0) return 1;
  FitCallsToDescriptors(o.server, log);
  o.server.service = o.service;
  wxsim::CallServer server(s, shelf, o.server, log);
  const int code = server.Run(stop_fd);
  ::close(s);
  return code;
}
