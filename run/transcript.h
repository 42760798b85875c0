// The call transcript LASTCALL.QVZ: created by the modem initialisation,
// written by the prompt wait and the capture, closed by the call script.
#pragma once

namespace cirra {

struct RunContext;

// Creates LASTCALL.QVZ empty (replacing an earlier one) and keeps it open.
void CreateTranscript(RunContext& ctx);
// Closes the transcript; all that was written to it is on disk.
void CloseTranscript(RunContext& ctx);

}  // namespace cirra
