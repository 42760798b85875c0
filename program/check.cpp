// The set-up check runs the start-up's own steps on a screen that is never
// shown: a step that would end the run leaves its message in the console
// stream, which becomes one problem line here.
#include "program/check.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "bulletin/bulletin.h"
#include "bulletin/styles.h"
#include "console/cp437.h"
#include "console/kit.h"
#include "platform/null_devices.h"
#include "platform/platform.h"
#include "platform/stop.h"
#include "platform/text_reader.h"
#include "program/run_program.h"
#include "run/context.h"
#include "run/requests.h"
#include "run/run_files.h"
#include "run/settings.h"
#include "run/version.h"

namespace cirra {
namespace {

// The console stream of one step, split into its lines.
class Lines : public ConsoleSink {
 public:
  void ConsoleText(std::string_view cp437) override {
    for (char c : cp437) {
      if (c == '\r') continue;
      if (c == '\n') {
        lines_.push_back(std::move(current_));
        current_.clear();
      } else {
        current_ += c;
      }
    }
  }
  void ConsoleNote(std::string_view cp437) override { lines_.emplace_back(cp437); }
  // The lines so far (an open last one included), emptied.
  std::vector<std::string> Take() {
    if (!current_.empty()) lines_.push_back(std::move(current_));
    current_.clear();
    return std::exchange(lines_, {});
  }

 private:
  std::vector<std::string> lines_;
  std::string current_;
};

class Checker {
 public:
  Checker(Clock& clock, FileSystem& files)
      : waiter_(), platform_{clock, waiter_, keys_, speaker_, screen_, files, port_}, ctx_(platform_) {
    screen_.SetSink(&lines_);
  }

  RunContext& ctx() { return ctx_; }

  // Runs a start-up step; the message of a stop it makes is one problem.
  bool Step(const std::function<void()>& step) {
    lines_.Take();
    try {
      step();
      lines_.Take();
      return true;
    } catch (const ProgramStop&) {
      Problem(Message(lines_.Take()));
    } catch (const IoFailure& failure) {
      lines_.Take();
      Problem(RuntimeErrorLine(failure));
    }
    return false;
  }
  // The console lines a step wrote, as they are.
  std::vector<std::string> Written(const std::function<void()>& step) {
    lines_.Take();
    step();
    return lines_.Take();
  }

  void Problem(const std::string& cp437) {
    Line("PROBLEM: " + cp437);
    ++problems_;
  }
  void Note(const std::string& cp437) { Line("NOTE:    " + cp437); }
  void Line(const std::string& cp437) {
    out_ += Cp437ToUtf8(cp437);
    out_ += '\n';
  }
  int problems() const { return problems_; }
  std::string& out() { return out_; }

 private:
  // A stop's message on one line: its lines joined, the closing "halted" line dropped.
  static std::string Message(const std::vector<std::string>& lines) {
    std::string joined;
    for (const std::string& l : lines) {
      const std::string_view t = Trim(l);
      if (t.empty() || t.starts_with("Cirra halted with exit code")) continue;
      if (!joined.empty()) joined += ' ';
      joined += t;
    }
    return joined;
  }

  NoKeyboard keys_;
  NoSpeaker speaker_;
  NoWaiter waiter_;  // the check never waits: no step it runs pauses, and none must
  NoFossilDriver port_{"not opened by the check"};
  Screen screen_;
  Lines lines_;
  Platform platform_;
  RunContext ctx_;
  std::string out_;
  int problems_ = 0;
};

constexpr std::string_view kRequired[] = {kReportTypeFile, kConfigFile, kRequestFile};

void NoteLfOnly(Checker& c, FileSystem& files, std::string_view name) {
  if (!files.FileFound(name)) return;
  try {
    TextReader reader(files.OpenRead(name));
    if (reader.LfLineEnds())
      c.Note(std::string(name) + " has no CR: its lines are read as ending at LF (DOS writes CR LF).");
  } catch (const IoFailure&) {
    // The step that reads the file reports it.
  }
}

// "3", "3 and 9", "3, 9 and 12", and past kListed numbers "and N more".
std::string LineList(const std::vector<long>& lines) {
  constexpr std::size_t kListed = 8;
  std::string out;
  const std::size_t shown = std::min(lines.size(), kListed);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) out += (i + 1 == shown && shown == lines.size()) ? " and " : ", ";
    out += std::to_string(lines[i]);
  }
  if (lines.size() > shown) out += " and " + std::to_string(lines.size() - shown) + " more";
  return out;
}

// A DOS text file with a line that ends in LF alone, as one added with a
// Linux editor: the program reads that LF as a character, so the line and
// the next are one line. Lines are numbered as an editor numbers them (at
// each LF). Only the part before a Ctrl-Z counts, and at most kScanned bytes.
void NoteMixedLineEnds(Checker& c, FileSystem& files, std::string_view name) {
  constexpr std::size_t kScanned = 4 * 1024 * 1024;
  if (!files.FileFound(name)) return;
  std::vector<long> lf_alone;
  bool any_cr = false;
  try {
    std::unique_ptr<ReadFile> file = files.OpenRead(name);
    long line = 1;
    char previous = 0;
    char buf[16 * 1024];
    std::size_t scanned = 0;
    for (std::size_t n; scanned < kScanned && (n = file->Read(buf, sizeof buf)) > 0; scanned += n) {
      for (std::size_t i = 0; i < n; ++i) {
        const char ch = buf[i];
        if (ch == '\x1a') {
          scanned = kScanned;
          break;
        }
        if (ch == '\r') any_cr = true;
        if (ch == '\n') {
          if (previous != '\r') lf_alone.push_back(line);
          ++line;
        }
        previous = ch;
      }
    }
  } catch (const IoFailure&) {
    return;  // the step that reads the file reports it
  }
  if (!any_cr || lf_alone.empty()) return;  // all DOS, or all Linux (NoteLfOnly)
  const bool one = lf_alone.size() == 1;
  c.Note(std::string(name) + " mixes line ends: " + (one ? "line " : "lines ") + LineList(lf_alone) +
         (one ? " ends" : " end") + " in LF alone, the rest in CR LF; the program reads " +
         (one ? "that line" : "each of them") + " and the next as one line.");
}

// A configuration line whose key is a key in another case ("BBSname"): the
// program takes keys only as written, so the line is ignored.
void NoteKeyCase(Checker& c, FileSystem& files, const Text& name) {
  if (!files.FileFound(name.view())) return;
  const std::vector<std::string_view> keys = SettingKeys();
  try {
    TextReader reader(files.OpenRead(name.view()));
    for (long line = 1; !reader.AtEnd(); ++line) {
      const Text key = WordRange(1, 1, reader.ReadLine());
      if (key.empty()) continue;
      for (std::string_view known : keys) {
        if (key == known || UpperText(key) != UpperText(Text(known))) continue;
        c.Note(name.str() + " line " + std::to_string(line) + ": " + key.str() + ": did you mean " +
               std::string(known) + "? Keys count only as written; this line is ignored.");
        break;
      }
    }
  } catch (const IoFailure&) {
    // The step that reads the file reports it.
  }
}

// The port and what trying its line found: the no-driver problem as the
// run would give it, or the port's line and each finding of the try.
void ReportPort(Checker& c, int number, const PortFinding& port) {
  for (const std::string& note : port.notes) c.Note(note);
  if (!port.problem.empty()) {
    c.Problem("Fossil driver is not loaded.  Port " + std::to_string(number) + ": " + port.problem);
    return;
  }
  c.Line("Port " + std::to_string(number) + ": " + port.what);
  for (const std::string& note : port.tried) c.Note(note);
}

}  // namespace

int CheckSetUp(Clock& clock, FileSystem& files, const Text& config_file_name, const PortProbe& probe,
               std::string& out) {
  Checker c(clock, files);
  RunContext& ctx = c.ctx();
  ctx.config_file_name = config_file_name;
  c.Line(std::string(kProgramName) + " set-up check, configuration file " + ctx.config_file_name.str());

  for (std::string_view name : kRequired) {
    if (files.FileFound(name)) continue;
    c.Problem("File " + std::string(name) + " is missing.  Cirra needs this file to execute.");
  }
  for (std::string_view name : kRequired) {
    NoteLfOnly(c, files, name);
    NoteMixedLineEnds(c, files, name);
  }
  if (ctx.config_file_name != Text(kConfigFile)) {
    NoteLfOnly(c, files, ctx.config_file_name.view());
    NoteMixedLineEnds(c, files, ctx.config_file_name.view());
  }
  NoteKeyCase(c, files, ctx.config_file_name);

  const bool settings_read = c.Step([&] { ReadSettings(ctx, ctx.config_file_name); });
  if (settings_read) {
    for (const std::string& line : c.Written([&] { EchoSettings(ctx); }))
      if (!line.empty()) c.Line("  " + line);
    if (ctx.settings.Style == 5) {
      NoteLfOnly(c, files, kColourFile);
      NoteMixedLineEnds(c, files, kColourFile);
    }
    c.Step([&] { ValidateBulletinStyle(ctx); });
    if (c.Step([&] { ValidateBulletinPathGiven(ctx); })) {
      Text path = ctx.settings.BullPath;
      if (!EndsInSeparator(path)) {
        c.Note("BullPath has no trailing backslash; the run adds one.");
        path += '\\';
      }
      c.Step([&] { files.CheckWritableDirectory(path.view()); });
    }
  }
  if (files.FileFound(kRequestFile) && files.FileFound(kReportTypeFile)) {
    c.Step([&] {
      for (const ListProblem& p : FindListProblems(ctx, false)) {
        if (p.kind == ListProblem::Kind::kUnlistedType)
          c.Problem("Report type " + p.subject.str() + " not found in the valid report list!");
        else
          c.Problem("Base name " + Visible(p.subject).str() + " in REPORTS.DAT is not a DOS file name: " + p.why + ".");
      }
    });
  }
  if (settings_read) ReportPort(c, ctx.Port(), probe(ctx.Port(), ctx.settings));
  if (c.problems() == 0) {
    c.Line("No problems found: a run would start.");
  } else {
    c.Line(std::to_string(c.problems()) + (c.problems() == 1 ? " problem" : " problems") +
           " found: a run would not start.");
  }
  out = std::move(c.out());
  return c.problems() == 0 ? 0 : 1;
}

}  // namespace cirra
