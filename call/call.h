// The service call: the call script, the prompt wait, the report capture
// and the call transcript.
#pragma once

namespace cirra {

struct RunContext;

// Creates LASTCALL.QVZ empty (replacing an earlier one) and keeps it open.
void CreateTranscript(RunContext& ctx);
// Closes the transcript; all that was written to it is on disk.
void CloseTranscript(RunContext& ctx);

void WaitForPrompt(RunContext& ctx);
void CaptureReport(RunContext& ctx);
[[noreturn]] void CarrierLostExit(RunContext& ctx);

void RunCallScript(RunContext& ctx);

}  // namespace cirra
