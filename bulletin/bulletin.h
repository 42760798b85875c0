// Bulletin generation: the styles, the passes that turn captures into
// bulletin files, and the clean-up.
#pragma once

namespace cirra {

struct RunContext;

// Only Styles 1 to 8 name a bulletin dialect. Every other value, 0
// included (what a Style that is not a number gives), is refused: the
// console shows "INVALID BULLETIN STYLE n!" with the values allowed and
// the run ends with exit 1. The start-up calls this once the settings are
// read, before anything is dialled; CreateBulletins checks again.
void ValidateBulletinStyle(RunContext& ctx);

// Marks "Create Bulletins"; for every request cleans the capture (under
// Style 1 by the ANSI pass's plain rules, with the plain copy) and
// assembles its bulletin in BullPath. The bulletins replace the old ones
// all at once, when every one is written whole and on disk.
void CreateBulletins(RunContext& ctx);
// Marks "Clean Up"; deletes every capture file and, unless KeepTrans is
// on, the transcript LASTCALL.QVZ.
void CleanUp(RunContext& ctx);

}  // namespace cirra
