// The service call: the call script, the prompt wait, the report capture
// and the call transcript.
#pragma once

namespace cirra {

struct RunContext;

// Reads into the transcript until the service's next "?" (or 120,001
// other characters). Ends the run by CarrierLostExit when the carrier is
// missing, after 120 seconds without a character, and when fewer than 120
// characters have come in 120 seconds (a trickle).
void WaitForPrompt(RunContext& ctx);
// Reads the report into ctx.capture (and, with KeepTrans, the transcript)
// until a "?" after at least 51 characters, or 60,001 characters. Esc ends
// the run; so do a lost carrier (once all received is taken), 120
// seconds without a character and a trickle, as in the prompt wait.
void CaptureReport(RunContext& ctx);
// Closes the transcript, shows "Carrier Lost." and ends the run with 1.
[[noreturn]] void CarrierLostExit(RunContext& ctx);

// The whole dialogue: log in, request every report of REPORTS.DAT, log
// out, drop the line, take the modem off hook, close the transcript.
void RunCallScript(RunContext& ctx);

}  // namespace cirra
