// The files a run reads (QVCONFIG.DAT, QVREPORT.LST, REPORTS.DAT,
// FOSSIL.CFG), written as the sysop's editor would into a directory. A
// test starts from a set that works and changes only what it is about.
#pragma once

#include <fcntl.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cirra::testing {

// A serial device whose modem never answers: the far side of a
// pseudo-terminal this test process holds open while it lives. Runs that
// go as far as the modem's reset use it instead of the machine's
// /dev/ttyS0, which tests running side by side would otherwise lock
// against each other.
inline const std::string& SilentSerialDevice() {
  static const std::string device = [] {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return std::string("/dev/null");
    const char* name = ::ptsname(master);
    return std::string(name != nullptr ? name : "/dev/null");
  }();
  return device;
}

struct SetupFiles {
  // QVCONFIG.DAT, one "Key value" line each, in this order: a one-report
  // call through the built-in modem, Style 2, bulletins in BULL.
  std::vector<std::pair<std::string, std::string>> settings = {{"SysopName", "Test Sysop"},
                                                               {"BBSName", "The Test Board"},
                                                               {"ComPort", "1"},
                                                               {"BaudRate", "2400"},
                                                               {"DialCmd", "ATDT5551234"},
                                                               {"InitCmd", "ATZ"},
                                                               {"BusyTries", "2"},
                                                               {"TimeOut", "20"},
                                                               {"PlaneID", "qv1234"},
                                                               {"BullPath", "BULL"},
                                                               {"Style", "2"}};
  std::vector<std::string> report_types = {"FCST Zone forecast"};  // QVREPORT.LST
  std::vector<std::string> requests = {"FCST MIA MIAFC Title"};    // REPORTS.DAT
  std::string fossil_cfg = "PORT 1 MODEM\n";                       // as it stands; not written when empty
  std::string line_end = "\r\n";                                   // of the three DOS files
  std::string bulletin_folder = "BULL";                            // made by Write; none when empty

  // A run that reaches the modem's initialisation and ends there (no
  // BusyTries: it never dials) on a serial port whose modem never
  // answers: Style 1, bulletins in BULL\, one SA request.
  static SetupFiles EndingAtTheModem() {
    SetupFiles f;
    f.settings = {{"SysopName", "Jo Smith"}, {"ComPort", "1"},    {"BaudRate", "2400"},
                  {"BullPath", "BULL\\"},    {"PlaneID", "AB12"}, {"Style", "1"}};
    f.report_types = {"SA", "FT"};
    f.requests = {"SA MIA MIAMI Miami"};
    f.fossil_cfg = "PORT 1 SERIAL " + SilentSerialDevice() + "\n";
    return f;
  }

  // The sample call: three reports (FCST MIA, CURR ATL, XTND SEA as
  // MIAFCST, ATLCURR, SEAXTND) with a sponsor line, in the given style; no
  // FOSSIL.CFG, for a machine whose port 1 is the test's own driver.
  static SetupFiles ThreeReportCall(int style) {
    SetupFiles f;
    f.settings = {{"SysopName", "Sam Sysop"},
                  {"BBSName", "The Weather Board"},
                  {"Sponsor", "Sponsored by the test"},
                  {"ComPort", "1"},
                  {"BaudRate", "2400"},
                  {"InitCmd", "ATZ"},
                  {"DialCmd", "ATDT 555 1234"},
                  {"BusyTries", "2"},
                  {"TimeOut", "10"},
                  {"BullPath", "BULL"},
                  {"PlaneID", "UNKNOWN"},
                  {"Style", std::to_string(style)}};
    f.report_types = {"FCST", "CURR", "XTND", "!END!"};
    f.requests = {"FCST MIA MIAFCST Miami Zone Forecast", "CURR ATL ATLCURR Atlanta Roundup",
                  "XTND SEA SEAXTND Seattle Extended", "!END!"};
    f.fossil_cfg.clear();
    return f;
  }

  // Gives the setting this value, in its place, or adds it at the end.
  SetupFiles& Set(std::string_view key, std::string value) {
    for (auto& [k, v] : settings) {
      if (k == key) {
        v = std::move(value);
        return *this;
      }
    }
    settings.emplace_back(key, std::move(value));
    return *this;
  }
  // Leaves the setting out.
  SetupFiles& Unset(std::string_view key) {
    std::erase_if(settings, [&](const auto& s) { return s.first == key; });
    return *this;
  }
  // The call dials the service on 127.0.0.1:port.
  SetupFiles& DialLoopback(const std::string& port) { return Set("DialCmd", "ATDT127.0.0.1:" + port); }

  std::string ConfigText() const {
    std::string text;
    for (const auto& [k, v] : settings) text += k + " " + v + line_end;
    return text;
  }

  // Writes the files into dir (the current directory by default) and
  // makes the bulletin folder.
  void Write(const std::filesystem::path& dir = {}) const {
    const auto lines = [&](const std::vector<std::string>& ls) {
      std::string text;
      for (const std::string& l : ls) text += l + line_end;
      return text;
    };
    const auto write = [&](const char* name, const std::string& bytes) {
      std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
    };
    write("QVCONFIG.DAT", ConfigText());
    write("QVREPORT.LST", lines(report_types));
    write("REPORTS.DAT", lines(requests));
    if (!fossil_cfg.empty()) write("FOSSIL.CFG", fossil_cfg);
    if (!bulletin_folder.empty()) std::filesystem::create_directories(dir / bulletin_folder);
  }
};

}  // namespace cirra::testing
