// The set-up check runs the start-up's own steps on a screen that is never
// shown: a step that would end the run leaves its message in the console
// stream, which becomes one problem line here.
#include "program/check.h"

#include <utility>

#include "bulletin/bulletin.h"
#include "bulletin/styles.h"
#include "console/cp437.h"
#include "console/kit.h"
#include "platform/platform.h"
#include "platform/stop.h"
#include "platform/text_reader.h"
#include "run/context.h"
#include "run/requests.h"
#include "run/run_files.h"
#include "program/run_program.h"
#include "run/version.h"

namespace cirra {
namespace {

class NoKeys : public Keyboard {
 public:
  bool KeyPressed() override { return false; }
  int KeyRead() override { return 0; }
};
class Quiet : public Speaker {
 public:
  void AlertTone() override {}
};
// The check never waits: no step it runs pauses, and none must.
class NoWait : public Waiter {
 public:
  void Pause(int) override {}
  void Idle(int) override {}
};
class NoPort : public FossilDriver {
 public:
  Registers Int14(const Registers&) override { return Registers{}; }
  void AddWaitSources(std::vector<pollfd>&, int&) override {}
  std::string NoDriverReason(std::uint16_t) override { return "not opened by the check"; }
};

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
  Checker(Clock& clock, FileSystem& files, const std::vector<std::string>& args)
      : waiter_(), platform_{clock, waiter_, keys_, speaker_, screen_, files, port_}, ctx_(platform_, args) {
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

  void Problem(const std::string& cp437) { Line("PROBLEM: " + cp437); ++problems_; }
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

  NoKeys keys_;
  Quiet speaker_;
  NoWait waiter_;
  NoPort port_;
  Screen screen_;
  Lines lines_;
  Platform platform_;
  RunContext ctx_;
  std::string out_;
  int problems_ = 0;
};

constexpr std::string_view kRequired[] = {kReportTypeFile, kConfigFile, kRequestFile};

// The argument the run takes as its configuration file, as StartUp reads it.
Text ConfigName(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    std::size_t i = 0;
    while (i < arg.size() && static_cast<unsigned char>(arg[i]) <= 32) ++i;
    if (i == arg.size()) continue;
    std::size_t end = i;
    while (end < arg.size() && static_cast<unsigned char>(arg[end]) > 32) ++end;
    return Text(std::string_view(arg).substr(i, end - i));
  }
  return Text(kConfigFile);
}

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

}  // namespace

int CheckSetUp(Clock& clock, FileSystem& files, const std::vector<std::string>& args, const PortProbe& probe,
               std::string& out) {
  Checker c(clock, files, args);
  RunContext& ctx = c.ctx();
  ctx.config_file_name = ConfigName(args);
  c.Line(std::string(kProgramName) + " set-up check, configuration file " +
         ctx.config_file_name.str());

  for (std::string_view name : kRequired) {
    if (files.FileFound(name)) continue;
    c.Problem("File " + std::string(name) + " is missing.  Cirra needs this file to execute.");
  }
  for (std::string_view name : kRequired) NoteLfOnly(c, files, name);
  if (ctx.config_file_name != Text(kConfigFile)) NoteLfOnly(c, files, ctx.config_file_name.view());

  const bool settings_read = c.Step([&] { ReadSettings(ctx, ctx.config_file_name); });
  if (settings_read) {
    for (const std::string& line : c.Written([&] { EchoSettings(ctx); }))
      if (!line.empty()) c.Line("  " + line);
    if (ctx.settings.Style == 5) NoteLfOnly(c, files, kColourFile);
    c.Step([&] { ValidateBulletinStyle(ctx); });
    if (c.Step([&] { ValidateBulletinPathGiven(ctx); })) {
      Text path = ctx.settings.BullPath;
      if (path.back() != '\\') {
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
          c.Problem("Base name " + Visible(p.subject).str() + " in REPORTS.DAT is not a DOS file name: " + p.why +
                    ".");
      }
    });
  }
  if (settings_read) {
    PortFinding port = probe(ctx.Port());
    for (const std::string& note : port.notes) c.Note(note);
    if (!port.problem.empty()) {
      c.Problem("Fossil driver is not loaded.  Port " + std::to_string(ctx.Port()) + ": " + port.problem);
    } else {
      c.Line("Port " + std::to_string(ctx.Port()) + ": " + port.what);
    }
  }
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
