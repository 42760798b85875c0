// The files a run reads (QVCONFIG.DAT, QVREPORT.LST, REPORTS.DAT,
// FOSSIL.CFG), written as the sysop's editor would into a directory. A
// test starts from a set that works and changes only what it is about.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cirra::testing {

struct SetupFiles {
  // QVCONFIG.DAT, one "Key value" line each, in this order: a one-report
  // call through the built-in modem, Style 2, bulletins in BULL.
  std::vector<std::pair<std::string, std::string>> settings = {
      {"SysopName", "Test Sysop"}, {"BBSName", "The Test Board"}, {"ComPort", "1"},     {"BaudRate", "2400"},
      {"DialCmd", "ATDT5551234"},  {"InitCmd", "ATZ"},            {"BusyTries", "2"},   {"TimeOut", "20"},
      {"PlaneID", "qv1234"},       {"BullPath", "BULL"},          {"Style", "2"}};
  std::vector<std::string> report_types = {"FCST Zone forecast"};  // QVREPORT.LST
  std::vector<std::string> requests = {"FCST MIA MIAFC Title"};    // REPORTS.DAT
  std::string fossil_cfg = "PORT 1 MODEM\n";                       // as it stands; not written when empty
  std::string line_end = "\r\n";                                   // of the three DOS files
  bool make_bull_path = true;                                      // Write makes the BullPath folder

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

  // Writes the files into dir (the current directory by default) and,
  // unless told not to, makes the BullPath folder.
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
    for (const auto& [k, v] : settings) {
      if (k != "BullPath" || !make_bull_path) continue;
      std::string path = v;
      for (char& c : path) c = c == '\\' ? '/' : c;
      if (!path.empty()) std::filesystem::create_directories(dir / path);
    }
  }
};

}  // namespace cirra::testing
