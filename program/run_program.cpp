/*
 * Turns a parsed command line into an exit code. Help, version and refused command lines are
 * answered at once; everything else goes through one fixed sequence of steps that share a single
 * RunContext. The steps return no status: an early end arrives as a ProgramStop or IoFailure,
 * which becomes the exit code, with the line hung up on the way out.
 */
#include "program/run_program.h"

#include <cstdio>

#include "bulletin/bulletin.h"
#include "call/call.h"
#include "modem/modem.h"
#include "platform/stop.h"
#include "run/context.h"
#include "run/version.h"

namespace cirra {

std::string RuntimeErrorLine(const IoFailure& failure) {
  char code[8];
  // The remainder keeps the number at three digits: 2 prints as 002 and 1005 as 005, while the
  // exit code keeps the full value.
  std::snprintf(code, sizeof code, "%03d", failure.dos_error() % 1000);
  return "Runtime error " + std::string(code) + " at " + failure.where() + ".";
}

namespace {

// The general input/output failure stop.
int IoFailureStop(RunContext& ctx, const IoFailure& failure) {
  const Text line(RuntimeErrorLine(failure));
  // On a line of its own, not after a start-up line left open.
  if (ctx.screen.CursorColumn() != ctx.screen.WindowLeft()) ctx.screen.WriteLine();
  ctx.screen.WriteLine(line);
  ctx.screen.CursorShow();
  return failure.dos_error();
}

void RunSequence(RunContext& ctx, const CommandLine& command) {
  CheckRequiredFiles(ctx);
  StartUp(ctx, command);
  ModemInit(ctx);
  ctx.Pause(4000);
  ModemDial(ctx);
  WaitForConnect(ctx);
  RunCallScript(ctx);
  ctx.screen.WindowClose();
  ctx.screen.SetWindow(1, 1, 80, 24);
  CreateBulletins(ctx);
  CleanUp(ctx);
  ModemHangUp(ctx);
  ctx.Pause(3000);
  ctx.screen.CursorShow();
  ctx.screen.SetWindow(1, 1, 80, 24);
  ctx.screen.ClrScr();
}

}  // namespace

int RunProgram(Platform& platform, const CommandLine& command, RunRecord* record, const std::string& samples_dir) {
  RunContext ctx(platform);
  ctx.config_file_name = command.ConfigFileName();
  ctx.samples_dir = samples_dir;
  switch (command.action) {
    case CommandLine::Action::kHelp: WriteUsageScreen(ctx, true); return 0;
    case CommandLine::Action::kRefused:
      // Nothing is looked at, read or written: the sysop meant something else.
      ctx.screen.WriteLine(Text("Cirra: ") + command.refusal);
      WriteUsageScreen(ctx, true);
      return 1;
    case CommandLine::Action::kVersion:
      ctx.screen.WriteLine(Text("cirra23 (Cirra) ") + std::string_view(kProgramVersion));
      return 0;
    // The -? option lands here too, so ShowUsage is reached only after CheckRequiredFiles has
    // passed.
    default: break;
  }
  int exit_code = 0;
  try {
    RunSequence(ctx, command);
  } catch (const ProgramStop& stop) {
    HangUpOnExit(ctx, stop.Signalled());
    exit_code = stop.exit_code();
  } catch (const IoFailure& failure) {
    exit_code = IoFailureStop(ctx, failure);
    HangUpOnExit(ctx);
  } catch (...) {
    // An internal error: the line is dropped before main reports it.
    HangUpOnExit(ctx);
    throw;
  }
  // Reached after a normal end and after both handled stops, so the record also covers a run that
  // failed halfway; the early returns and a rethrown error leave it untouched.
  if (record != nullptr) {
    record->bulletins = ctx.bulletins;
    record->no_data = ctx.no_data_bulletins;
  }
  return exit_code;
}

}  // namespace cirra
