// The console phase of the run: the required-files test, the banner, the
// command line, the configuration and its echo, the report-type check,
// the port set-up, the bulletin-path rule and the usage screen.
#include <string_view>

#include "bulletin/bulletin.h"
#include "bulletin/styles.h"
#include "console/colours.h"
#include "console/kit.h"
#include "modem/fossil.h"
#include "program/command_line.h"
#include "program/run_program.h"
#include "run/context.h"
#include "run/requests.h"
#include "run/run_files.h"
#include "run/settings.h"
#include "run/status_monitor.h"
#include "run/version.h"

namespace cirra {
namespace {

using namespace literals;

struct RequiredFile {
  std::string_view name;
  // Holds its own leading blanks, because it is written straight after "ERROR:" on the same line.
  std::string_view message;
};

// Tested in this order; the first missing one is reported.
constexpr RequiredFile kRequiredFiles[] = {
    {kReportTypeFile, "  File QVREPORT.LST is missing.  Cirra needs this file to execute."},
    {kConfigFile, "  File QVCONFIG.DAT is missing.  Cirra needs this file to execute."},
    {kRequestFile, "  File REPORTS.DAT is missing.  Cirra needs this file to execute."},
};

Text YesNo(bool b) { return b ? Text("TRUE") : Text("FALSE"); }

// The settings echo: each label is 19 characters, the value follows as stored.
struct EchoLine {
  std::string_view label;
  // A plain function pointer is enough because the lambdas in kEcho capture nothing; they get the
  // settings as an argument when the line is written.
  Text (*value)(const Settings&);
};

// The order here is the order on the screen. Most rows show one setting; the style row joins two,
// so style 2 with LowerExt set reads "2, lower-case extensions".
const EchoLine kEcho[] = {
    {"■ Sysop Name:      "_cp, [](const Settings& s) { return s.SysopName; }},
    {"■ BBS Name:        "_cp, [](const Settings& s) { return s.BBSName; }},
    {"■ Comm Port:       "_cp, [](const Settings& s) { return NumberToText(s.ComPort); }},
    {"■ Baud Rate:       "_cp, [](const Settings& s) { return NumberToText(s.BaudRate); }},
    {"■ Init Command:    "_cp, [](const Settings& s) { return s.InitCmd; }},
    {"■ Dial Command:    "_cp, [](const Settings& s) { return s.DialCmd; }},
    {"■ Busy Retries:    "_cp, [](const Settings& s) { return NumberToText(s.BusyTries); }},
    {"■ Time Out:        "_cp, [](const Settings& s) { return NumberToText(s.TimeOut); }},
    {"■ Bulletins:       "_cp, [](const Settings& s) { return s.BullPath; }},
    {"■ Plane ID:        "_cp, [](const Settings& s) { return s.ConfiguredPlaneID; }},
    {"■ Keep Logfile:    "_cp, [](const Settings& s) { return YesNo(s.KeepTrans); }},
    {"■ Finish Offhook:  "_cp, [](const Settings& s) { return YesNo(s.OffHook); }},
    {"■ Bulletin Style:  "_cp,
     [](const Settings& s) { return NumberToText(s.Style) + Text(s.LowerExt ? ", lower-case extensions" : ""); }},
    {"■ Debug Mode:      "_cp, [](const Settings& s) { return YesNo(s.Debug); }},
};

// Hides the cursor for the rest of the run, so the ways out have to show it again:
// WriteUsageScreen, IoFailureStop and the end of RunSequence each do.
void Banner(RunContext& ctx) {
  Screen& s = ctx.screen;
  s.ClrScr();
  s.TextColor(kLightCyan);
  s.CursorHide();
  s.WriteLine(kProgramName);
  s.TextColor(kWhite);
  s.WriteLine("Unattended weather bulletins for your bulletin board system.");
  s.WriteLine("Linux edition: modem, telnet or serial server, from a BBS event or by hand.");
  s.WriteLine();
  ctx.Pause(1000);
}

}  // namespace

// Reads ctx.settings as it stands, so it has to follow ReadSettings. BullPath is echoed before
// ApplyBulletinPathRule has run and may still lack its separator.
void EchoSettings(RunContext& ctx) {
  for (const EchoLine& line : kEcho) {
    ctx.screen.Write(line.label);
    ctx.screen.WriteLine(line.value(ctx.settings));
  }
  ctx.screen.WriteLine();
}

bool BulletinPathGiven(const Settings& settings) {
  // Only spaces are dropped, and only from a copy: a path of three spaces counts as missing, while
  // one with a space inside a name is accepted and stays as written.
  return !RemoveChars(RemoveMode::kEvery, ' ', settings.BullPath).empty();
}

// An empty BullPath would put the bulletins in the root directory.
void ValidateBulletinPathGiven(RunContext& ctx) {
  // This test has to come before ApplyBulletinPathRule, which would turn an empty path into a lone
  // backslash and so make it look like a given one.
  if (BulletinPathGiven(ctx.settings)) return;
  Screen& s = ctx.screen;
  s.WriteLine();
  s.TextColor(kLightRed);
  s.Write("■ Error! ■  No bulletin path: BullPath is missing or empty in "_cp);
  s.WriteLine(ctx.config_file_name);
  s.WriteLine("            Cirra halted with exit code 1.");
  s.TextColor(kWhite);
  ctx.Stop(1);
}

// The empty test comes first because back() needs at least one character; an empty path therefore
// counts as having no separator.
bool EndsInSeparator(const Text& path) { return !path.empty() && (path.back() == '\\' || path.back() == '/'); }

// The bulletin directory must end in a separator. On Linux a "/" is one
// as well as a backslash: a BullPath of /srv/bbs/weather/ needs no note.
void ApplyBulletinPathRule(RunContext& ctx) {
  // A reference, so the backslash added below changes the settings themselves and later steps see
  // the completed path.
  Text& path = ctx.settings.BullPath;
  if (EndsInSeparator(path)) return;
  Screen& s = ctx.screen;
  s.WriteLine();
  s.TextColor(kYellow);
  s.WriteLine("Note:  Your bulletin path is missing the trailing slash.");
  s.WriteLine("       I'll add one to the path anyway...");
  path += '\\';
  ctx.Pause(2000);
}

// The names are fixed: the default configuration file must exist even when the command line names
// another one, which is not looked for until ReadSettings opens it.
void CheckRequiredFiles(RunContext& ctx) {
  Screen& s = ctx.screen;
  s.ClrScr();
  s.TextColor(kYellow);
  s.Write("Making sure all files are here...");
  for (const RequiredFile& file : kRequiredFiles) {
    if (ctx.platform.files.FileFound(file.name)) continue;
    s.WriteLine();
    s.TextColor(Blinking(kRed));
    s.Write("ERROR:");
    s.TextColor(kYellow);
    s.WriteLine(file.message);
    s.CursorShow();
    s.TextColor(kWhite);
    // Ends the run at the first missing file, so the cursor and the colour are put back before it.
    ctx.Stop(1);
  }
  s.WriteLine("Done!");
}

// Each step relies on the ones before it: settings are read before they are echoed and checked,
// the checks come before the port is touched, and the path is completed before its directory is
// tested. A failing step leaves by an exception, so nothing after it runs.
void StartUp(RunContext& ctx, const CommandLine& command) {
  Screen& s = ctx.screen;
  Banner(ctx);
  ctx.settings.Sponsor.clear();

  // Does not return. It comes before ReadSettings, so the usage screen appears even when the
  // configuration file cannot be read.
  if (command.action == CommandLine::Action::kUsage) ShowUsage(ctx);

  s.Write("■ Reading configuration file:  "_cp);
  s.Write(ctx.config_file_name);
  s.Write("   ");
  // The line is still open here. If the file cannot be opened, IoFailureStop sees the cursor away
  // from the left edge and starts a new line for its message.
  ReadSettings(ctx, ctx.config_file_name);
  s.WriteLine("■■ Done! ■■"_cp);
  s.WriteLine();

  EchoSettings(ctx);
  // A style the program cannot write is refused before anything is dialled.
  ValidateBulletinStyle(ctx);
  ValidateBulletinPathGiven(ctx);

  s.Write("■ Checking Bulletin Types..."_cp);
  ValidateReportTypes(ctx);
  s.WriteLine(" Done! ");
  s.WriteLine();

  s.WriteLine("One moment... initializing the fossil.");
  ctx.Pause(5000);
  // The speed comes from the configuration; 8 data bits, no parity and one stop bit are fixed.
  FossilSetLine(ctx, ctx.Port(), static_cast<std::uint16_t>(ctx.settings.BaudRate), 8, 'N', 1);
  FossilInit(ctx, ctx.Port());
  ctx.Pause(1000);

  ApplyBulletinPathRule(ctx);
  // A bulletin directory that is missing or read-only fails now, with the
  // error its first bulletin would get, not after a whole call.
  ctx.platform.files.CheckWritableDirectory(ctx.settings.BullPath.view());
  ShowStatusMonitor(ctx);
}

void ShowUsage(RunContext& ctx) {
  // Leaves linux_options at false, so -? shows the short screen and ends with exit code 1, where
  // --help shows the long one and ends with 0.
  WriteUsageScreen(ctx);
  ctx.Stop(1);
}

// Only writes: it neither clears the screen nor ends the run, so each caller chooses its own exit
// code.
void WriteUsageScreen(RunContext& ctx, bool linux_options) {
  Screen& s = ctx.screen;
  s.TextColor(kLightCyan);
  s.WriteLine();
  s.WriteLine("Internal Program ID:  CIRRA23");
  s.TextColor(kYellow);
  s.WriteLine();
  s.WriteLine("Command Syntax:");
  s.WriteLine();
  s.TextColor(kWhite);
  s.WriteLine("CIRRA23 [configfile] [-?]");
  s.WriteLine();
  s.WriteLine("configfile - Name of an alternate configuration file to use for");
  s.WriteLine("             Cirra operational parameters.");
  s.WriteLine();
  s.WriteLine("-?         - Gets you this screen.");
  s.WriteLine();
  s.TextColor(kLightCyan);
  s.WriteLine("Technical help: cirra23(1) and README.md; cirra23 --help lists every option.");
  // Both branches are made Text so that the conditional has one type. An empty samples_dir, the
  // default in RunProgram, gives the "not found" line.
  s.WriteLine(ctx.samples_dir.empty() ? Text("Samples: share/cirra/samples beside the program (not found).")
                                      : Text("Samples: ") + ctx.samples_dir);
  s.WriteLine();
  s.TextColor(kWhite);
  if (linux_options) {
    s.WriteLine("Linux options, each first on the command line:");
    s.WriteLine("--check [configfile] - Checks the set-up; nothing is dialled or written.");
    s.WriteLine("--init DIR           - Writes a ready set-up into DIR from the samples.");
    s.WriteLine("--help               - Gets you this screen (exit code 0).");
    s.WriteLine("--version            - The version, in one line.");
    s.WriteLine();
  }
  // Needed when the call comes through StartUp, where Banner has hidden the cursor and the run
  // stops right after this screen.
  s.CursorShow();
}

}  // namespace cirra
