// sample_bulletins: one report made into a bulletin of each style by the
// program's own bulletin phase, for the pictures of docs/styles/
// (scripts/style_pictures.sh draws them with cirraview).
//
//   build/sample_bulletins REPORT COLOURFILE OUTDIR
//
// REPORT is a service report as the simulator sends it (LF or CR LF line
// ends); it is captured as is, so the cleaning drops its first seven
// lines. COLOURFILE is Style 5's QVCOLOR.DAT. OUTDIR receives STYLEn.ext
// for n = 1 to 11 and the plain copy STYLE1.ASC.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bulletin/bulletin.h"
#include "bulletin/styles.h"
#include "platform/linux_platform.h"
#include "platform/null_devices.h"
#include "run/colour_file.h"
#include "run/context.h"
#include "run/run_files.h"
#include "testkit/virtual_pc.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The report's lines with CR LF, as the capture holds them.
std::string AsCapture(const std::string& report) {
  std::string out;
  for (char c : report) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: sample_bulletins REPORT COLOURFILE OUTDIR\n";
    return 2;
  }
  const fs::path report = fs::absolute(argv[1]), colours = fs::absolute(argv[2]), out = fs::absolute(argv[3]);
  if (!fs::is_regular_file(report) || !fs::is_regular_file(colours)) {
    std::cerr << "sample_bulletins: cannot read " << report << " or " << colours << "\n";
    return 2;
  }
  fs::create_directories(out);
  const fs::path work = fs::temp_directory_path() / ("cirra-samples-" + std::to_string(::getpid()));
  const fs::path previous = fs::current_path();
  for (int style = 1; style <= cirra::kLastStyle; ++style) {
    fs::remove_all(work);
    fs::create_directories(work / "BULL");
    fs::current_path(work);
    std::ofstream(fs::path(cirra::kRequestFile), std::ios::binary) << "FCST MIA ZONE Miami Zone Forecast\r\n";
    std::ofstream(fs::path(cirra::CaptureName("ZONE").view()), std::ios::binary) << AsCapture(ReadAll(report));
    fs::copy_file(colours, fs::path(cirra::kColourFile));
    cirra::testing::VirtualPc pc;
    cirra::NoFossilDriver driver;
    cirra::Platform platform = pc.With(driver);
    cirra::RunContext ctx(platform);
    ctx.settings.Style = static_cast<cirra::BulletinStyle>(style);
    ctx.settings.BullPath = "BULL\\";
    ctx.settings.BBSName = "Storm Front BBS";
    ctx.settings.Sponsor = "Sponsored by the Sysop";
    if (style == cirra::kCustomStyle) cirra::LoadCustomColours(ctx);
    cirra::CreateBulletins(ctx);
    std::string extension = cirra::StylesOf(ctx.settings.Style, ctx.colours).extension.str();
    if (extension == ".") extension.clear();
    const std::string name = "STYLE" + std::to_string(style);
    fs::copy_file(work / "BULL" / ("ZONE" + extension), out / (name + extension), fs::copy_options::overwrite_existing);
    if (style == cirra::kAnsiStyle)
      fs::copy_file(work / "BULL" / "ZONE.ASC", out / (name + ".ASC"), fs::copy_options::overwrite_existing);
    fs::current_path(previous);
  }
  fs::remove_all(work);
  return 0;
}
