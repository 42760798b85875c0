// Bulletin generation: the passes that turn captures into bulletin files,
// and the clean-up. The styles and their check are styles.h's.
#pragma once

namespace cirra {

struct RunContext;

// Marks "Create Bulletins"; cleans every capture into its work file, under
// Style 1 runs the ANSI pass, and assembles one bulletin per request in
// BullPath. The bulletins replace the old ones all at once, when every
// one is written whole and on disk.
void CreateBulletins(RunContext& ctx);
// Marks "Clean Up"; deletes every work and capture file and, unless
// KeepTrans is on, the transcript LASTCALL.QVZ.
void CleanUp(RunContext& ctx);

}  // namespace cirra
