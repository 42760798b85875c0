// Fuzzing the cleaning and assembly of an arbitrary capture under every
// style. The input is the capture; its first seven lines double as the
// custom colour file and its first byte picks the report type (so the
// ANSI pass's header lengths are all reached). Files live in memory.
//
// Checks beyond the sanitizers: the one-pass word test agrees with the
// kit's WordRange on every line; every bulletin line fits in 255
// characters; no escape character of the service reaches a bulletin of a
// style whose own codes hold none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "bulletin/bulletin.h"
#include "bulletin/passes.h"
#include "console/kit.h"
#include "console/screen.h"
#include "platform/linux_platform.h"
#include "platform/stop.h"
#include "platform/virtual_platform.h"
#include "run/context.h"

namespace cirra {
namespace {

class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> files;

  bool FileFound(std::string_view name) override { return files.contains(Key(name)); }
  std::unique_ptr<ReadFile> OpenRead(std::string_view name) override {
    auto it = files.find(Key(name));
    if (it == files.end()) throw IoFailure(2, "open");
    return std::make_unique<Reader>(it->second);
  }
  std::unique_ptr<WriteFile> Create(std::string_view name) override {
    files[Key(name)].clear();
    return std::make_unique<Writer>(&files[Key(name)], nullptr);
  }
  std::unique_ptr<WriteFile> CreateReplacing(std::string_view name) override {
    return std::make_unique<Writer>(nullptr, &files[Key(name)]);
  }
  void Delete(std::string_view name) override {
    if (files.erase(Key(name)) == 0) throw IoFailure(2, "delete");
  }
  void CheckWritableDirectory(std::string_view) override {}

 private:
  static std::string Key(std::string_view name) { return UpperText(Text(name)).str(); }

  class Reader : public ReadFile {
   public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    std::size_t Read(char* buf, std::size_t n) override {
      std::size_t k = bytes_.copy(buf, n, pos_);
      pos_ += k;
      return k;
    }

   private:
    std::string bytes_;
    std::size_t pos_ = 0;
  };
  class Writer : public WriteFile {
   public:
    // Written straight into direct, or kept aside and put in final at Close.
    Writer(std::string* direct, std::string* final_target)
        : out_(direct != nullptr ? *direct : aside_), final_(final_target) {}
    void Write(std::string_view bytes) override { out_.append(bytes); }
    void Flush() override {}
    void Close() override {
      if (final_ != nullptr) *final_ = aside_;
    }

   private:
    std::string aside_;
    std::string& out_;
    std::string* final_;
  };
};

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
  if (style != 1 && style != 5 && bulletin.find('\x1b') != std::string::npos) std::abort();
}

}  // namespace
}  // namespace cirra

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace cirra;
  const std::string capture(reinterpret_cast<const char*>(data), size);
  CheckWordTests(capture);
  static constexpr const char* kTypes[] = {"ZFP", "REC", "MAR", "rec"};
  const char* type = kTypes[size > 0 ? data[0] % 4 : 0];
  for (int style = 1; style <= 8; ++style) {
    VirtualClock clock;
    VirtualWaiter waiter(clock);
    ScriptedKeyboard keyboard(clock);
    CountingSpeaker speaker;
    Screen screen;
    MemoryFileSystem files;
    NoFossilDriver driver;
    Platform platform{clock, waiter, keyboard, speaker, screen, files, driver};
    RunContext ctx(platform, {});
    ctx.settings.Style = static_cast<std::int16_t>(style);
    ctx.settings.BullPath = "BULL\\";
    ctx.settings.BBSName = "Fuzz BBS";
    // The operator's own texts may hold anything but the escape checked for.
    ctx.settings.Sponsor = Text(std::string_view(capture).substr(0, 120));
    DropEscapes(ctx.settings.Sponsor);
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
