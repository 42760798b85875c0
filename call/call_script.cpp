// The call script: log in, request every report of the list, log out.
// Every line, pause and prompt wait is part of the dialogue the service
// expects, in this order.
#include "call/call.h"
#include "modem/fossil.h"
#include "modem/modem.h"
#include "run/context.h"
#include "run/requests.h"
#include "run/run_files.h"
#include "run/status_monitor.h"
#include "run/transcript.h"

namespace cirra {
namespace {

// Each prompt wait consumes one "?" before the next answer goes out, so a dropped or added wait
// would put every later answer out of step. The prompt that follows "E" is left for RequestReports
// to read.
void LogIn(RunContext& ctx, std::uint8_t port) {
  MarkStep(ctx, StatusStep::kLogIn, StepState::kInProgress);
  // Only Style 4 asks for 70 columns; 1, 2 or 5 gives 80.
  const Text width = ctx.settings.Style == 4 ? Text("70") : Text("80");
  WaitForPrompt(ctx);
  FossilSendLine(ctx, port, Text());
  WaitForPrompt(ctx);
  FossilSendLine(ctx, port, width);
  ctx.Pause(1000);
  WaitForPrompt(ctx);
  FossilSendLine(ctx, port, "0");
  ctx.Pause(5000);
  WaitForPrompt(ctx);
  FossilSendLine(ctx, port, "1");
  ctx.Pause(1000);
  WaitForPrompt(ctx);
  FossilSendLine(ctx, port, ctx.settings.PlaneID);
  ctx.Pause(1000);
  WaitForPrompt(ctx);
  FossilSendLine(ctx, port, "E");
  ctx.Pause(1000);
  MarkStep(ctx, StatusStep::kLogIn, StepState::kFinished);
}

// Expects the menu prompt to be read already and leaves the next one read, so requests can follow
// each other directly.
void RequestReport(RunContext& ctx, std::uint8_t port, const ReportRequest& r) {
  ShowCurrentRequest(ctx, r.city, r.type);
  FossilSendLine(ctx, port, "4");
  ctx.Pause(2000);
  WaitForPrompt(ctx);
  FossilSendLine(ctx, port, r.city);
  ctx.Pause(1000);
  WaitForPrompt(ctx);
  FossilSendLine(ctx, port, "1200");
  ctx.Pause(1000);
  // Opened before the type is sent, so the file is ready when the report starts.
  ctx.capture = ctx.platform.files.Create(CaptureName(r.base_name));
  WaitForPrompt(ctx);
  FossilSendLine(ctx, port, r.type);
  CaptureReport(ctx);
  // Moving the file out leaves ctx.capture empty between reports.
  auto capture = std::move(ctx.capture);
  capture->Close();
  ctx.Pause(1000);
  // No wait comes first: CaptureReport normally stops on the "?" that this "N" answers.
  FossilSendLine(ctx, port, "N");
  WaitForPrompt(ctx);
  ctx.Pause(1000);
}

void RequestReports(RunContext& ctx, std::uint8_t port) {
  WaitForPrompt(ctx);
  MarkStep(ctx, StatusStep::kRequestReports, StepState::kInProgress);
  {
    ReadReportRequests requests(ctx);
    while (auto r = requests.Next()) RequestReport(ctx, port, *r);
  }
  MarkStep(ctx, StatusStep::kRequestReports, StepState::kFinished);
}

// "M" answers the menu prompt left read by the last request, or by RequestReports when the list is
// empty.
void LogOut(RunContext& ctx, std::uint8_t port) {
  MarkStep(ctx, StatusStep::kLogOut, StepState::kInProgress);
  ctx.Pause(2000);
  FossilSendLine(ctx, port, "M");
  WaitForPrompt(ctx);
  FossilSendLine(ctx, port, "X");
  WaitForPrompt(ctx);
  FossilSendLine(ctx, port, "N");
  // Holding DTR down makes the modem drop the line.
  FossilSetDtr(ctx, port, false);
  ctx.Pause(4000);
  FossilSetDtr(ctx, port, true);
  MarkStep(ctx, StatusStep::kLogOut, StepState::kFinished);
}

}  // namespace

// A failed wait ends the run from inside its step, skipping the steps after it.
void RunCallScript(RunContext& ctx) {
  const std::uint8_t port = ctx.Port();
  LogIn(ctx, port);
  RequestReports(ctx, port);
  LogOut(ctx, port);
  ModemOffHook(ctx);
  CloseTranscript(ctx);
}

}  // namespace cirra
