// Fuzzing the cleaning and assembly of an arbitrary capture under every
// style. The input is the capture; its first seven lines double as the
// custom colour file and its first byte picks the report type (so the
// ANSI pass's header lengths are all reached). Files live in memory.
//
// Checks beyond the sanitizers: the one-pass word test agrees with the
// kit's WordRange on every line, and so does the one-look body-line test;
// every bulletin line fits in 255
// characters; no control character of the service reaches a bulletin of
// a style whose own codes hold none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bulletin/bulletin.h"
#include "bulletin/passes.h"
#include "bulletin/styles.h"
#include "console/kit.h"
#include "console/screen.h"
#include "platform/linux_platform.h"
#include "platform/null_devices.h"
#include "platform/stop.h"
#include "run/colour_file.h"
#include "run/context.h"
#include "testkit/memory_files.h"
#include "testkit/virtual_platform.h"

namespace cirra {
namespace {

void CheckWordTests(const std::string& capture) {
  std::size_t i = 0;
  while (i < capture.size()) {
    std::size_t e = capture.find('\r', i);
    if (e == std::string::npos) e = capture.size();
    const Text line(std::string_view(capture).substr(i, e - i));
    for (int n = 1; n <= 3; ++n) {
      const Text range = WordRange(n, 1, line);
      for (std::string_view word : {std::string_view(range), std::string_view("$$"), std::string_view("Other")})
        if (WordIs(line, n, word) != (range == word)) std::abort();
    }
    const BodyLine kind = WordIs(line, 1, "$$")      ? BodyLine::kSeparator
                          : WordIs(line, 2, "Other") ? BodyLine::kEnd
                                                     : BodyLine::kText;
    if (KindOfBodyLine(line) != kind) std::abort();
    i = e + 1;
  }
}

void CheckBulletin(const std::string& bulletin, int style) {
  std::size_t i = 0;
  while (i < bulletin.size()) {
    std::size_t e = bulletin.find("\r\n", i);
    if (e == std::string::npos) std::abort();  // every line ends in CR LF
    if (e - i > Text::kMax) std::abort();
    i = e + 2;
  }
  // Only the line ends are control characters, and under Styles 9 and 10
  // the codes' own introducers (Ctrl-A, Ctrl-C) followed by the code's
  // character: the service's controls are dropped and the program's own
  // codes of the other styles hold none.
  if (style != 1 && style != 5) {
    const char introducer = style == 9 ? '\x01' : style == 10 ? '\x03' : '\0';
    const std::string_view follows = style == 9 ? "KBGCRMYWHNLP01234567" : "0123456789";
    for (std::size_t k = 0; k < bulletin.size(); ++k) {
      const auto c = static_cast<unsigned char>(bulletin[k]);
      if (c >= 32) continue;
      const bool line_end = (c == '\r' && k + 1 < bulletin.size() && bulletin[k + 1] == '\n') ||
                            (c == '\n' && k > 0 && bulletin[k - 1] == '\r');
      const bool code = introducer != '\0' && bulletin[k] == introducer && k + 1 < bulletin.size() &&
                        follows.find(bulletin[k + 1]) != std::string_view::npos;
      if (!line_end && !code) std::abort();
    }
  }
}

}  // namespace
}  // namespace cirra

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cirra;
  using namespace cirra::testing;
  const std::string capture(reinterpret_cast<const char*>(data), size);
  CheckWordTests(capture);
  static constexpr const char* kTypes[] = {"ZFP", "REC", "MAR", "rec"};
  const char* type = kTypes[size > 0 ? data[0] % 4 : 0];
  for (int style = 1; style <= kLastStyle; ++style) {
    VirtualClock clock;
    VirtualWaiter waiter(clock);
    ScriptedKeyboard keyboard(clock);
    CountingSpeaker speaker;
    Screen screen;
    MemoryFileSystem files;
    NoFossilDriver driver;
    Platform platform{clock, waiter, keyboard, speaker, screen, files, driver};
    RunContext ctx(platform);
    ctx.settings.Style = static_cast<std::int16_t>(style);
    ctx.settings.BullPath = "BULL\\";
    ctx.settings.BBSName = "Fuzz BBS";
    // The operator's own texts may hold anything but the controls checked for.
    ctx.settings.Sponsor = Text(std::string_view(capture).substr(0, 120));
    Text sponsor;
    for (char c : ctx.settings.Sponsor.view())
      if (static_cast<unsigned char>(c) >= 32) sponsor += c;
    ctx.settings.Sponsor = sponsor;
    ctx.settings.NoTrail = size % 2 == 1;
    files.files["REPORTS.DAT"] = std::string(type) + " MIA ZONE Zone Forecast\r\n";
    files.files["ZONE.$$$"] = capture;
    files.files["LASTCALL.QVZ"] = "";
    if (style == 5) {
      files.files["QVCOLOR.DAT"] = capture;
      LoadCustomColours(ctx);
    }
    CreateBulletins(ctx);
    CleanUp(ctx);
    if (files.files.contains("ZONE.TMP") || files.files.contains("ZONE.$$$")) std::abort();
    for (const auto& [name, bytes] : files.files)
      if (name.starts_with("BULL\\")) CheckBulletin(bytes, style);
    const std::size_t bulletins = style == 1 ? 2 : 1;
    std::size_t found = 0;
    for (const auto& entry : files.files) found += entry.first.starts_with("BULL\\");
    if (found != bulletins) std::abort();
  }
  return 0;
}
