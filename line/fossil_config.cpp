/*
 * Turns the text of the set-up file into a FossilConfig and answers lookups in it.
 * ReadFossilConfig finds the file and hands its text to ParseFossilConfig, which cuts it into
 * lines, splits each into words and has ParseLine check and store them. The first bad line ends
 * the reading: its message goes into error, while entries stored from the lines above it stay. A
 * missing file gives an empty config with no error, so Port then answers with default devices.
 */
#include "line/fossil_config.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/kit.h"
#include "proto/hayes.h"

namespace cirra {
namespace {

std::vector<std::string> Words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  for (char c : line) {
    if (c == '#') break;
    // CR counts as a blank, so a file with CR LF line ends gives the same words as one with LF
    // alone.
    if (c == ' ' || c == '\t' || c == '\r') {
      if (!word.empty()) words.push_back(std::move(word));
      // The move leaves the word in an unspecified state; clearing it makes it usable for the next
      // one.
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The problem with one line's words; empty when the line is good.
std::string ParseLine(const std::vector<std::string>& w, FossilConfig& config) {
  const std::string key = UpperString(w[0]);
  if (key == "PORT") {
    if (w.size() < 3) return "PORT needs a port number and MODEM, SERIAL <device> or RFC2217 <host:port>";
    const std::string& n = w[1];
    // The length and digit tests come first, so std::stoi can neither throw nor overflow: "256"
    // gets as far as the range test, "1000" does not.
    if (n.empty() || n.size() > 3 || DialDigits(n) != n || std::stoi(n) < 1 || std::stoi(n) > 255)
      return "port number must be 1 to 255";
    const int port = std::stoi(n);
    // Compared as a number, so "PORT 01" after "PORT 1" is a duplicate too.
    if (config.ports.count(port) != 0) return "port " + n + " is already set up";
    const std::string kind = UpperString(w[2]);
    PortSetup setup;
    if (kind == "MODEM") {
      if (w.size() != 3) return "MODEM takes nothing after it";
      setup.kind = PortSetup::Kind::kModem;
    } else if (kind == "SERIAL") {
      if (w.size() != 4) return "SERIAL needs one device path";
      setup.kind = PortSetup::Kind::kSerial;
      setup.device = w[3];
    } else if (kind == "RFC2217") {
      if (w.size() != 4 && !(w.size() == 6 && UpperString(w[4]) == "CARRIER" && UpperString(w[5]) == "ALWAYS"))
        return "RFC2217 needs one HOST:PORT, then CARRIER ALWAYS or nothing";
      const DialTarget target = ParseDialTarget(w[3]);
      // A port must be written out. Without brackets exactly one colon is allowed: "host:2000"
      // passes, while "host" and a bare "::1" do not.
      const bool has_port = w[3].front() == '[' ? w[3].find("]:") != std::string::npos
                                                : std::count(w[3].begin(), w[3].end(), ':') == 1;
      if (!target.valid || target.is_number || !has_port) return "RFC2217 needs HOST:PORT or [IPv6]:PORT";
      setup.kind = PortSetup::Kind::kRfc2217;
      setup.device = w[3];
      setup.carrier_always = w.size() == 6;
    } else {
      return "unknown driver \"" + w[2] + "\" (MODEM, SERIAL or RFC2217)";
    }
    // Stored only once the whole line has passed, so a bad line leaves no half-filled port.
    config.ports[port] = setup;
    return {};
  }
  if (key == "PHONE") {
    if (w.size() != 3) return "PHONE needs a number and an address";
    std::string digits = DialDigits(w[1]);
    if (digits.empty()) return "the phone number has no digits";
    // Keyed by the result of DialDigits, as Phone looks it up, so punctuation need not match.
    // Unlike a repeated PORT, a repeated number replaces the earlier address.
    config.phones[digits] = w[2];
    return {};
  }
  return "unknown keyword \"" + w[0] + "\" (PORT or PHONE)";
}

}  // namespace

PortSetup FossilConfig::Port(int number) const {
  auto it = ports.find(number);
  if (it != ports.end()) return it->second;
  // Ports count from 1 and the devices from 0: port 1 is /dev/ttyS0.
  return PortSetup{PortSetup::Kind::kSerial, "/dev/ttyS" + std::to_string(number - 1)};
}

std::string FossilConfig::Phone(std::string_view dialled) const {
  auto it = phones.find(DialDigits(dialled));
  return it == phones.end() ? std::string() : it->second;
}

FossilConfig ParseFossilConfig(std::string_view text) {
  FossilConfig config;
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before blank and comment lines are skipped, so the number in a message is the line's
    // place in the file.
    ++number;
    std::vector<std::string> words = Words(line);
    if (words.empty()) continue;
    std::string problem = ParseLine(words, config);
    if (!problem.empty()) {
      std::string shown(line);
      if (!shown.empty() && shown.back() == '\r') shown.pop_back();
      config.error = std::string(kFossilConfigName) + " line " + std::to_string(number) + ": " + problem + ": \"" +
                     shown + "\"";
      return config;
    }
  }
  return config;
}

std::string FindFossilConfig(const std::string& path) {
  std::error_code ec;
  // The exact spelling wins; only without it is the directory searched, and the first match found
  // there is taken. A directory that cannot be opened gives no entries, hence an empty path.
  if (std::filesystem::exists(path, ec)) return path;
  // Found without regard to case, like every other file of the program.
  const std::filesystem::path wanted(path);
  std::filesystem::path dir = wanted.parent_path();
  const std::string folded = UpperString(wanted.filename().string());
  for (const auto& entry : std::filesystem::directory_iterator(dir.empty() ? "." : dir, ec)) {
    if (UpperString(entry.path().filename().string()) == folded) return (dir / entry.path().filename()).string();
  }
  return {};
}

FossilConfig ReadFossilConfig(const std::string& wanted) {
  const std::string path = FindFossilConfig(wanted);
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A file that exists but cannot be opened is an error, unlike a missing one, so its settings
    // are not silently replaced by defaults.
    FossilConfig config;
    config.error = path + ": cannot be read (" + std::strerror(errno) + ")";
    return config;
  }
  std::ostringstream s;
  s << in.rdbuf();
  return ParseFossilConfig(s.str());
}

}  // namespace cirra
