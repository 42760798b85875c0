// A bulletin phase on a test machine: captures, REPORTS.DAT and settings
// written by the test, the passes called directly.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/bulletin.h"
#include "bulletin/passes.h"
#include "bulletin/service_text.h"
#include "bulletin/styles.h"
#include "run/context.h"
#include "testkit/machine.h"

namespace cirra::testing {

// Lines joined with CR LF after each.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The lines of a CR LF file (the last line end dropped).
inline std::vector<std::string> SplitCrLf(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t e = bytes.find("\r\n", i);
    if (e == std::string::npos) e = bytes.size();
    out.push_back(bytes.substr(i, e - i));
    i = e + 2;
  }
  return out;
}

// Seven header lines the cleaning drops.
inline std::vector<std::string> Header() { return {"H1", "H2", "H3", "H4", "H5", "H6", "H7"}; }

struct BulletinRig {
  explicit BulletinRig(int style) {
    ctx.settings.Style = static_cast<std::int16_t>(style);
    ctx.settings.BullPath = "BULL\\";
    ctx.settings.BBSName = "Storm Front BBS";
    ctx.settings.Sponsor = "Sponsored by the Sysop";
    std::filesystem::create_directory("BULL");
    WriteBytes("LASTCALL.QVZ", "transcript\r\n");
  }
  // One request line per entry of REPORTS.DAT.
  void Requests(const std::vector<std::string>& lines) { WriteBytes("REPORTS.DAT", CrLf(lines)); }
  // A capture of the header and these body lines.
  void Capture(const std::string& base, std::vector<std::string> body) {
    std::vector<std::string> all = Header();
    all.insert(all.end(), body.begin(), body.end());
    WriteBytes(base + ".$$$", CrLf(all));
  }
  // The work file the cleaning makes of base's capture, as the passes
  // after it read it: each line with CR LF. By the style's rules, or by
  // Style 1's plain ones for a report type.
  std::string Work(const std::string& base) {
    Collect work;
    Clean(
        base,
        [&](TextReader& capture, WorkLines& lines) {
          CleanCapture(CurrentStyle(ctx), ServiceTextGuard(ctx.settings.Style, ctx.colours), capture, lines);
        },
        work);
    return work.bytes;
  }
  std::string PlainWork(const std::string& base, const std::string& type) {
    Collect work;
    Clean(
        base,
        [&](TextReader& capture, WorkLines& lines) {
          CleanCapturePlain(Text(std::string_view(type)), ServiceTextGuard(ctx.settings.Style, ctx.colours), capture,
                            lines);
        },
        work);
    return work.bytes;
  }
  std::string Bulletin(const std::string& name) { return ReadBytes("BULL/" + name); }
  std::vector<std::string> BulletinLines(const std::string& name) { return SplitCrLf(Bulletin(name)); }

  TestMachine machine;
  RunContext ctx{machine.platform()};

 private:
  struct Collect : WorkReader {
    void Line(std::string_view line) override {
      bytes += line;
      bytes += "\r\n";
    }
    std::string bytes;
  };
  template <class F>
  void Clean(const std::string& base, F clean, Collect& work) {
    TextReader capture(ctx.platform.files.OpenRead(Text(std::string_view(base)) + ".$$$"));
    WorkLines lines;
    lines.Add(work);
    clean(capture, lines);
  }
};

}  // namespace cirra::testing
