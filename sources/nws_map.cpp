/*
 * Reads the text map that ties a report type and city to an NWS product. LoadNwsMap reads the file
 * and passes its text to ParseNwsMap, which checks one line at a time, so a bad line costs only
 * itself and a message. Good entries come back in file order, in upper case, with no type and city
 * pair twice.
 */
#include "sources/nws_map.h"

#include <fstream>
#include <set>
#include <sstream>

#include "console/kit.h"

namespace cirra::sources {
namespace {

// Plain ASCII ranges, independent of the locale. Lower case fails, so words must be put in upper
// case before they are checked.
bool Alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Type and city become path names (the cache, --fetch-to), so they keep to
// letters, digits, "_" and "-", and no more than a DOS base name allows.
bool SafeName(const std::string& s) {
  if (s.empty() || s.size() > 8) return false;
  for (char c : s)
    if (!Alnum(c) && c != '_' && c != '-') return false;
  return true;
}

bool Code(const std::string& s, std::size_t min, std::size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (!Alnum(c)) return false;
  return true;
}

// A UGC code: two letters, C or Z, three digits.
bool Zone(const std::string& s) {
  return s.size() == 6 && s[0] >= 'A' && s[0] <= 'Z' && s[1] >= 'A' && s[1] <= 'Z' &&
         (s[2] == 'C' || s[2] == 'Z') && s[3] >= '0' && s[3] <= '9' && s[4] >= '0' && s[4] <= '9' &&
         s[5] >= '0' && s[5] <= '9';
}

}  // namespace

std::string NwsMapEntry::Describe() const {
  std::string s = "line " + std::to_string(line) + " (" + type + " " + city + " " + product + " " + location;
  if (!zone.empty()) s += " " + zone;
  return s + ")";
}

std::vector<NwsMapEntry> ParseNwsMap(std::string_view text, std::vector<std::string>& problems) {
  std::vector<NwsMapEntry> entries;
  std::set<std::string> seen;
  int number = 0;
  std::size_t pos = 0;
  // The <= lets an empty text, or the empty rest after a final line feed, pass through once; the
  // breaks on end == text.size() then stop the loop.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    // Blank and comment lines count too, so the number matches what an editor shows.
    ++number;
    // The rest of the line goes before it is split, so "ZONE MIA ZFP MFL # FLZ173" has four words
    // and no zone.
    if (std::size_t hash = raw.find('#'); hash != std::string_view::npos) raw = raw.substr(0, hash);
    std::vector<std::string> words;
    std::istringstream in{std::string(raw)};
    for (std::string w; in >> w;) words.push_back(UpperString(w));
    if (words.empty()) {
      if (end == text.size()) break;
      continue;
    }
    auto refuse = [&](const std::string& why) {
      problems.push_back("line " + std::to_string(number) + ": " + why);
    };
    if (words.size() < 4 || words.size() > 5) {
      refuse("needs TYPE CITY PRODUCT LOCATION [ZONE], found " + std::to_string(words.size()) + " words");
    } else if (!SafeName(words[0])) {
      refuse("type \"" + words[0] + "\" must be 1 to 8 letters, digits, \"_\" or \"-\"");
    } else if (!SafeName(words[1])) {
      refuse("city \"" + words[1] + "\" must be 1 to 8 letters, digits, \"_\" or \"-\"");
    } else if (!Code(words[2], 3, 3)) {
      refuse("product \"" + words[2] + "\" is not a three-character NWS product code");
    } else if (!Code(words[3], 3, 4)) {
      refuse("location \"" + words[3] + "\" is not an NWS location id (3 or 4 letters and digits)");
    } else if (words.size() == 5 && !Zone(words[4])) {
      // The pair is recorded last, after the other checks, so a refused line does not block a
      // later correct one. "/" cannot occur in either name, which keeps the joined keys distinct.
      refuse("zone \"" + words[4] + "\" is not a UGC code such as FLZ173");
    } else if (!seen.insert(words[0] + "/" + words[1]).second) {
      refuse("type " + words[0] + " for city " + words[1] + " is mapped twice");
    } else {
      NwsMapEntry e{words[0], words[1], words[2], words[3], words.size() == 5 ? words[4] : "", number};
      entries.push_back(std::move(e));
    }
    if (end == text.size()) break;
  }
  return entries;
}

std::vector<NwsMapEntry> LoadNwsMap(const std::filesystem::path& file, std::vector<std::string>& problems) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    problems.push_back(file.string() + ": cannot be read");
    return {};
  }
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::string text = bytes.str();
  // Files with CR LF line ends thus parse like those with LF alone.
  for (char& c : text)
    if (c == '\r') c = ' ';
  return ParseNwsMap(text, problems);
}

}  // namespace cirra::sources
