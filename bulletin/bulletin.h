// Bulletin generation: the passes that turn captures into bulletin files,
// and the clean-up. The styles and their check are styles.h's.
#pragma once

namespace cirra {

struct RunContext;

// Marks "Create Bulletins"; for every request cleans the capture (under
// Style 1 by the ANSI pass's plain rules, with the plain copy) and
// assembles its bulletin in BullPath. The bulletins replace the old ones
// all at once, when every one is written whole and on disk.
void CreateBulletins(RunContext& ctx);
// Marks "Clean Up"; deletes every capture file and, unless KeepTrans is
// on, the transcript LASTCALL.QVZ.
void CleanUp(RunContext& ctx);

}  // namespace cirra
