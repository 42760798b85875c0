// Bulletin generation: the styles, the passes that turn captures into
// bulletin files, and the clean-up.
#pragma once

namespace cirra {

struct RunContext;

// Only Styles 1 to 11 name a bulletin dialect. Every other value, 0
// included (what a Style that is not a number gives), is refused: the
// console shows "INVALID BULLETIN STYLE n!" with the values allowed and
// the run ends with exit 1. The start-up calls this once the settings are
// read, before anything is dialled; CreateBulletins checks again.
void ValidateBulletinStyle(RunContext& ctx);

// Marks "Create Bulletins"; cleans every capture into its work file, under
// Style 1 runs the ANSI pass, and assembles one bulletin per request in
// BullPath. The bulletins replace the old ones all at once, when every
// one is written whole and on disk.
void CreateBulletins(RunContext& ctx);
// Marks "Clean Up"; deletes every work and capture file and, unless
// KeepTrans is on, the transcript LASTCALL.QVZ.
void CleanUp(RunContext& ctx);

}  // namespace cirra
